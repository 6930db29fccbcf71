/*
 * Keeps the cluster's shared state in etcd under one prefix: a leader key bound to a lease, a key
 * per node, each node's applied revision, a snapshot, and log keys that hold committed turns.
 * Turns and state are stored as JSON with one- or few-letter field names, and decoding rejects the
 * whole value on any field of the wrong shape. The leader's token is the create revision of the
 * leader key. Every write a leader makes goes in a transaction guarded by Fence, and a refusal
 * clears the token. Join must come before Campaign and Report, which need its lease.
 */
#include "cluster_store.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace quorin {

using nlohmann::json;

namespace {

// Items (holders and entries) in one log key; a larger turn is committed
// as several keys, each fenced. Keeps every request far below etcd's limit
// on a request's size.
constexpr size_t kMaxTurnItems = 2000;
// Keys deleted in one transaction (etcd allows 128 operations).
constexpr size_t kDeletesPerTxn = 100;

json TimeJson(const SystemTime& t) {
  // Eight numbers in a fixed order; TimeFrom reads them back in the same order and refuses any
  // value above 65535.
  return json::array({t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds});
}

bool TimeFrom(const json& j, SystemTime& t) {
  if (!j.is_array() || j.size() != 8) return false;
  for (const json& v : j)
    if (!v.is_number_unsigned() || v.get<uint64_t>() > 65535) return false;
  t.year = j[0].get<uint16_t>();
  t.month = j[1].get<uint16_t>();
  t.dayOfWeek = j[2].get<uint16_t>();
  t.day = j[3].get<uint16_t>();
  t.hour = j[4].get<uint16_t>();
  t.minute = j[5].get<uint16_t>();
  t.second = j[6].get<uint16_t>();
  t.milliseconds = j[7].get<uint16_t>();
  return true;
}

json RecordJson(const SessionRecord& r) {
  return {{"a", r.address}, {"n", r.name},
          {"c", r.count},   {"s", r.status},
          {"t", TimeJson(r.startTime)}, {"e", TimeJson(r.endTime)}};
}

// The status is range-checked before it is narrowed to uint8_t. The address must be non-empty,
// while the name may be empty.
bool RecordFrom(const json& j, SessionRecord& r) {
  if (!j.is_object()) return false;
  auto a = j.find("a"), n = j.find("n"), c = j.find("c"), s = j.find("s");
  auto t = j.find("t"), e = j.find("e");
  if (a == j.end() || !a->is_string() || n == j.end() || !n->is_string() || c == j.end() ||
      !c->is_number_integer() || s == j.end() || !s->is_number_unsigned() || t == j.end() ||
      e == j.end())
    return false;
  r.address = a->get<std::string>();
  r.name = n->get<std::string>();
  r.count = c->get<int32_t>();
  if (s->get<uint64_t>() > Failed) return false;
  r.status = static_cast<uint8_t>(s->get<uint64_t>());
  if (r.address.empty() || r.address.size() > kMaxAddressLength || r.name.size() > kMaxNameLength)
    return false;
  return TimeFrom(*t, r.startTime) && TimeFrom(*e, r.endTime);
}

json HolderJson(const JournalHolder& h) {
  json j = RecordJson(h.record);
  j["l"] = h.lastActiveMs;
  return j;
}

bool HolderFrom(const json& j, JournalHolder& h) {
  if (!RecordFrom(j, h.record)) return false;
  auto l = j.find("l");
  if (l == j.end() || !l->is_number_integer()) return false;
  h.lastActiveMs = l->get<int64_t>();
  return true;
}

// The "k" field tells the kinds apart: "s" is a session entry with its record, "u" is a usage
// entry with capacity and inUse.
json EntryJson(const LogEvent& e) {
  if (e.isSession) return {{"k", "s"}, {"r", RecordJson(e.record)}, {"at", TimeJson(e.at)}};
  return {{"k", "u"}, {"cap", e.capacity}, {"use", e.inUse}, {"at", TimeJson(e.at)}};
}

bool EntryFrom(const json& j, LogEvent& e) {
  if (!j.is_object()) return false;
  auto k = j.find("k"), at = j.find("at");
  if (k == j.end() || !k->is_string() || at == j.end() || !TimeFrom(*at, e.at)) return false;
  if (*k == "s") {
    e.isSession = true;
    auto r = j.find("r");
    return r != j.end() && RecordFrom(*r, e.record);
  }
  if (*k != "u") return false;
  e.isSession = false;
  auto cap = j.find("cap"), use = j.find("use");
  if (cap == j.end() || !cap->is_number_integer() || use == j.end() || !use->is_number_integer())
    return false;
  e.capacity = cap->get<int32_t>();
  e.inUse = use->get<int32_t>();
  return true;
}

// Parses without exceptions: bad text gives a discarded value, which every caller's is_object
// check refuses.
json Parse(const std::string& text) { return json::parse(text, nullptr, false); }

// Zero-pads, so keys sort as strings in numeric order. For example, token 1234 and sequence 3 give
// "log/00000000000000001234-000000000003".
std::string Padded(int64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
  return buf;
}

}  // namespace

// Removals go first, so a holder both removed and put in the same turn stays. An empty pool text
// keeps the previous one, and the revision never goes back.
void ClusterState::Apply(const ClusterTurn& turn) {
  for (const std::string& a : turn.removed) holders.erase(a);
  for (const JournalHolder& h : turn.put) holders[h.record.address] = h;
  if (!turn.pool.empty()) pool = turn.pool;
  if (turn.revision > revision) revision = turn.revision;
}

// The revision is not encoded; readers take it from the key's mod revision.
std::string EncodeTurn(const ClusterTurn& turn) {
  json j = {{"put", json::array()}, {"del", turn.removed}, {"log", json::array()}, {"pool", turn.pool}};
  for (const JournalHolder& h : turn.put) j["put"].push_back(HolderJson(h));
  for (const LogEvent& e : turn.entries) j["log"].push_back(EntryJson(e));
  return j.dump();
}

bool DecodeTurn(const std::string& text, ClusterTurn& turn) {
  json j = Parse(text);
  if (!j.is_object()) return false;
  auto put = j.find("put"), del = j.find("del"), log = j.find("log"), pool = j.find("pool");
  if (put == j.end() || !put->is_array() || del == j.end() || !del->is_array() || log == j.end() ||
      !log->is_array() || pool == j.end() || !pool->is_string())
    return false;
  turn.put.clear();
  turn.removed.clear();
  turn.entries.clear();
  for (const json& h : *put) {
    JournalHolder holder;
    if (!HolderFrom(h, holder)) return false;
    turn.put.push_back(std::move(holder));
  }
  for (const json& a : *del) {
    if (!a.is_string()) return false;
    turn.removed.push_back(a.get<std::string>());
  }
  for (const json& e : *log) {
    LogEvent entry;
    if (!EntryFrom(e, entry)) return false;
    turn.entries.push_back(std::move(entry));
  }
  turn.pool = pool->get<std::string>();
  return true;
}

// The revision is not stored; LoadState takes it from the snapshot key's mod revision.
std::string EncodeState(const ClusterState& state) {
  json j = {{"holders", json::array()}, {"pool", state.pool}};
  for (const auto& kv : state.holders) j["holders"].push_back(HolderJson(kv.second));
  return j.dump();
}

bool DecodeState(const std::string& text, ClusterState& state) {
  json j = Parse(text);
  if (!j.is_object()) return false;
  auto holders = j.find("holders"), pool = j.find("pool");
  if (holders == j.end() || !holders->is_array() || pool == j.end() || !pool->is_string()) return false;
  state.holders.clear();
  for (const json& h : *holders) {
    JournalHolder holder;
    if (!HolderFrom(h, holder)) return false;
    state.holders[holder.record.address] = holder;
  }
  state.pool = pool->get<std::string>();
  return true;
}

ClusterStore::ClusterStore(EtcdClient& etcd, std::string prefix, std::string node)
    : etcd_(etcd), prefix_(std::move(prefix)), node_(std::move(node)) {}

// The leader key's create revision must equal token_. A new campaign re-creates the key with a new
// create revision, so an earlier term's writes are refused even from the same node.
EtcdCompare ClusterStore::Fence() const {
  return {Key("leader"), EtcdCompare::Target::Create, token_, "", false};
}

// The node key is created only while it is absent (create revision 0), under the new lease, so it
// vanishes when the lease ends. A duplicate name revokes the fresh lease and returns EEXIST.
Status ClusterStore::Join(int ttlSeconds) {
  token_ = 0;
  Status s = etcd_.GrantLease(ttlSeconds, lease_);
  if (!s.ok()) return s;
  EtcdTxn txn;
  const std::string key = Key("nodes/" + node_);
  txn.compare.push_back({key, EtcdCompare::Target::Create, 0, "", false});
  txn.success.push_back({EtcdOp::Kind::Put, key,
                         json{{"role", "standby"}, {"pid", static_cast<int64_t>(getpid())}}.dump(),
                         lease_, false});
  EtcdTxnResult r;
  s = etcd_.Txn(txn, r);
  if (!s.ok()) return s;
  if (!r.succeeded) {
    etcd_.RevokeLease(lease_);
    lease_ = 0;
    return Status::Error(EEXIST, "Cluster: another node named \"" + node_ +
                                     "\" is up (etcd key " + key +
                                     "); this one waits and never leads while it is.");
  }
  return Status::Ok();
}

// With no lease this reports not alive without calling etcd. A TTL of 0 means the lease has
// expired, so the lease and the token are cleared, and Join is needed again.
Status ClusterStore::Renew(bool& alive) {
  alive = false;
  if (lease_ == 0) return Status::Ok();
  int64_t ttl = 0;
  Status s = etcd_.KeepAlive(lease_, ttl);
  if (!s.ok()) return s;
  alive = ttl > 0;
  if (!alive) {
    lease_ = 0;
    token_ = 0;
  }
  return Status::Ok();
}

Status ClusterStore::Leave() {
  if (lease_ == 0) return Status::Ok();
  Status s = etcd_.RevokeLease(lease_);
  lease_ = 0;
  token_ = 0;
  return s;
}

// The leader key is created only while no one holds it. The transaction's revision is the key's
// create revision, so it is exactly the token that Fence compares. When the campaign is lost, the
// failure branch reads the current leader's name.
Status ClusterStore::Campaign(bool& won, std::string& leader) {
  won = false;
  leader.clear();
  if (lease_ == 0) return Status::Error(EINVAL, "Cluster: no lease to lead with.");
  EtcdTxn txn;
  const std::string key = Key("leader");
  txn.compare.push_back({key, EtcdCompare::Target::Create, 0, "", false});
  txn.success.push_back({EtcdOp::Kind::Put, key, node_, lease_, false});
  txn.failure.push_back({EtcdOp::Kind::Range, key, "", 0, false});
  EtcdTxnResult r;
  Status s = etcd_.Txn(txn, r);
  if (!s.ok()) return s;
  if (r.succeeded) {
    won = true;
    token_ = r.revision;
    // Log keys of a new token start again at sequence 1.
    sequence_ = 0;
    leader = node_;
  } else if (!r.ranges.empty() && !r.ranges[0].empty()) {
    leader = r.ranges[0][0].value;
  }
  return Status::Ok();
}

// Token 0 and an empty name mean nobody leads.
Status ClusterStore::Leader(std::string& leader, int64_t& token) {
  EtcdRange r;
  Status s = etcd_.Range(Key("leader"), false, r);
  if (!s.ok()) return s;
  leader.clear();
  token = 0;
  if (!r.kvs.empty()) {
    leader = r.kvs[0].value;
    token = r.kvs[0].createRevision;
  }
  return Status::Ok();
}

Status ClusterStore::CommitTurn(ClusterTurn& turn) {
  if (token_ == 0) return Status::Error(EPERM, "Cluster: this node does not lead.");
  // Chunks of a large turn: holders first, then entries; the seat count
  // goes with the last.
  std::vector<ClusterTurn> chunks(1);
  // Opens a new chunk when the current one already holds 2000 items. For example, 2500 puts and 10
  // entries become chunk one with 2000 puts, and chunk two with 500 puts, the 10 entries and the
  // seat count.
  auto room = [&] {
    ClusterTurn& c = chunks.back();
    if (c.put.size() + c.removed.size() + c.entries.size() >= kMaxTurnItems) chunks.emplace_back();
    return &chunks.back();
  };
  for (const JournalHolder& h : turn.put) room()->put.push_back(h);
  for (const std::string& a : turn.removed) room()->removed.push_back(a);
  for (const LogEvent& e : turn.entries) room()->entries.push_back(e);
  chunks.back().pool = turn.pool;
  // An empty turn writes no key and uses no sequence number; its revision is the store's current
  // revision, read under the fence.
  const bool empty = turn.put.empty() && turn.removed.empty() && turn.entries.empty();
  for (const ClusterTurn& c : chunks) {
    EtcdTxn txn;
    txn.compare.push_back(Fence());
    // A turn that changed nothing only checks the fence.
    if (!empty)
      txn.success.push_back({EtcdOp::Kind::Put,
                           Key("log/" + Padded(token_, 20) + "-" + Padded(static_cast<int64_t>(++sequence_), 12)),
                           EncodeTurn(c), 0, false});
    EtcdTxnResult r;
    Status s = etcd_.Txn(txn, r);
    if (!s.ok()) return s;
    if (!r.succeeded) {
      token_ = 0;
      return Status::Error(EPERM, "Cluster: the turn was refused by the fence: another node "
                                  "leads or this node's lease ended.");
    }
    // After the loop, turn.revision holds the last chunk's revision.
    turn.revision = r.revision;
  }
  return Status::Ok();
}

Status ClusterStore::ReadTurns(int64_t revision, std::vector<ClusterTurn>& turns, size_t limit) {
  turns.clear();
  EtcdRange r;
  // Passes revision + 1 with byModRevision and the limit, so the caller's own applied revision
  // yields the turns after it.
  Status s = etcd_.Range(Key("log/"), true, r, revision + 1, /*byModRevision=*/true,
                         static_cast<int64_t>(limit));
  if (!s.ok()) return s;
  for (const EtcdKeyValue& kv : r.kvs) {
    ClusterTurn t;
    if (!DecodeTurn(kv.value, t))
      return Status::Error(EPROTO, "Cluster: the turn under etcd key " + kv.key + " cannot be read.");
    t.revision = kv.modRevision;
    turns.push_back(std::move(t));
  }
  return Status::Ok();
}

Status ClusterStore::LoadState(ClusterState& state) {
  // One transaction reads the snapshot and the turns together, so a
  // compaction between two reads cannot leave a gap.
  EtcdTxn txn;
  txn.success.push_back({EtcdOp::Kind::Range, Key("snapshot"), "", 0, false});
  txn.success.push_back({EtcdOp::Kind::Range, Key("log/"), "", 0, true});
  EtcdTxnResult r;
  Status s = etcd_.Txn(txn, r);
  if (!s.ok()) return s;
  if (r.ranges.size() != 2) return Status::Error(EPROTO, "Cluster: etcd left out part of the state.");
  // The snapshot's mod revision marks which turns it already includes.
  state = ClusterState();
  if (!r.ranges[0].empty()) {
    if (!DecodeState(r.ranges[0][0].value, state))
      return Status::Error(EPROTO, "Cluster: the snapshot in etcd cannot be read.");
    state.revision = r.ranges[0][0].modRevision;
  }
  std::vector<EtcdKeyValue> kvs = r.ranges[1];
  // Sorted by mod revision, so turns are applied in commit order. For example, with the snapshot
  // at 50 and turns at 48, 55 and 60, only 55 and 60 are applied.
  std::sort(kvs.begin(), kvs.end(),
            [](const EtcdKeyValue& a, const EtcdKeyValue& b) { return a.modRevision < b.modRevision; });
  for (const EtcdKeyValue& kv : kvs) {
    if (kv.modRevision <= state.revision) continue;
    ClusterTurn t;
    if (!DecodeTurn(kv.value, t))
      return Status::Error(EPROTO, "Cluster: the turn under etcd key " + kv.key + " cannot be read.");
    t.revision = kv.modRevision;
    state.Apply(t);
  }
  // Raised to the transaction's revision, so reading turns from this revision plus one skips
  // nothing already seen.
  if (state.revision < r.revision) state.revision = r.revision;
  return Status::Ok();
}

Status ClusterStore::Report(const std::string& role, int64_t applied) {
  if (lease_ == 0) return Status::Error(EINVAL, "Cluster: no lease.");
  EtcdTxn txn;
  // The node key carries the lease and disappears with the node. The applied key below carries
  // none, so Compact still counts a node that is down.
  txn.success.push_back({EtcdOp::Kind::Put, Key("nodes/" + node_),
                         json{{"role", role},
                              {"applied", std::to_string(applied)},
                              {"pid", static_cast<int64_t>(getpid())}}
                             .dump(),
                         lease_, false});
  txn.success.push_back({EtcdOp::Kind::Put, Key("applied/" + node_), std::to_string(applied), 0, false});
  EtcdTxnResult r;
  return etcd_.Txn(txn, r);
}

Status ClusterStore::View(ClusterView& view) {
  EtcdTxn txn;
  txn.success.push_back({EtcdOp::Kind::Range, Key("leader"), "", 0, false});
  txn.success.push_back({EtcdOp::Kind::Range, Key("nodes/"), "", 0, true});
  txn.success.push_back({EtcdOp::Kind::Range, Key("applied/"), "", 0, true});
  EtcdTxnResult r;
  Status s = etcd_.Txn(txn, r);
  if (!s.ok()) return s;
  if (r.ranges.size() != 3) return Status::Error(EPROTO, "Cluster: etcd left out part of the view.");
  view = ClusterView();
  view.revision = r.revision;
  if (!r.ranges[0].empty()) {
    view.leader = r.ranges[0][0].value;
    view.token = r.ranges[0][0].createRevision;
  }
  // An ordered map merges both ranges by name and lists the nodes sorted. A name with only an
  // applied key stays marked as not up; a non-numeric applied value reads as 0.
  std::map<std::string, ClusterNodeInfo> nodes;
  const std::string appliedPrefix = Key("applied/"), nodesPrefix = Key("nodes/");
  for (const EtcdKeyValue& kv : r.ranges[2]) {
    ClusterNodeInfo& n = nodes[kv.key.substr(appliedPrefix.size())];
    n.applied = std::strtoll(kv.value.c_str(), nullptr, 10);
  }
  for (const EtcdKeyValue& kv : r.ranges[1]) {
    ClusterNodeInfo& n = nodes[kv.key.substr(nodesPrefix.size())];
    n.up = true;
    json j = Parse(kv.value);
    n.role = j.is_object() ? j.value("role", std::string()) : std::string();
  }
  for (auto& [name, n] : nodes) {
    n.name = name;
    view.nodes.push_back(n);
  }
  return Status::Ok();
}

Status ClusterStore::Compact(const ClusterState& state, size_t& dropped) {
  dropped = 0;
  if (token_ == 0) return Status::Error(EPERM, "Cluster: this node does not lead.");
  EtcdTxn txn;
  txn.compare.push_back(Fence());
  txn.success.push_back({EtcdOp::Kind::Put, Key("snapshot"), EncodeState(state), 0, false});
  EtcdTxnResult r;
  Status s = etcd_.Txn(txn, r);
  if (!s.ok()) return s;
  if (!r.succeeded) {
    token_ = 0;
    return Status::Error(EPERM, "Cluster: the snapshot was refused by the fence.");
  }
  // Turns are dropped only once the snapshot holds them and every node's
  // day logs hold their entries.
  int64_t upTo = r.revision;
  ClusterView view;
  s = View(view);
  if (!s.ok()) return s;
  for (const ClusterNodeInfo& n : view.nodes) upTo = std::min(upTo, n.applied);
  if (upTo <= 0) return Status::Ok();
  EtcdRange turns;
  s = etcd_.Range(Key("log/"), true, turns, 0, /*byModRevision=*/true);
  if (!s.ok()) return s;
  std::vector<std::string> keys;
  for (const EtcdKeyValue& kv : turns.kvs)
    if (kv.modRevision <= upTo) keys.push_back(kv.key);
  // Deletes in batches of 100 keys, each batch under the fence; `dropped` counts only batches that
  // succeeded.
  for (size_t i = 0; i < keys.size(); i += kDeletesPerTxn) {
    EtcdTxn del;
    del.compare.push_back(Fence());
    for (size_t k = i; k < std::min(keys.size(), i + kDeletesPerTxn); ++k)
      del.success.push_back({EtcdOp::Kind::Delete, keys[k], "", 0, false});
    EtcdTxnResult d;
    s = etcd_.Txn(del, d);
    if (!s.ok()) return s;
    if (!d.succeeded) {
      token_ = 0;
      return Status::Error(EPERM, "Cluster: dropping old turns was refused by the fence.");
    }
    dropped += del.success.size();
  }
  // History already compacted that far is no failure.
  s = etcd_.Compact(upTo);
  if (!s.ok() && s.message().find("compacted") != std::string::npos) return Status::Ok();
  return s;
}

}  // namespace quorin
