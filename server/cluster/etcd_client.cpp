/*
 * Turns the client's calls into JSON POSTs to etcd's v3 gateway over libcurl, and turns the
 * answers back into plain structs. Each public call builds a body, with keys and values in base64
 * and 64-bit numbers as decimal text, then hands it to Post. Post walks the endpoints, starting at
 * the last one that answered, and calls PostTo for each. PostTo owns the curl handle of each
 * endpoint: it reuses the handle between requests and throws it away after a transport failure.
 * Replies are parsed without exceptions, and Number, Bytes and KeyValues read fields leniently, so
 * absent fields come out as 0 or empty.
 */
#include "etcd_client.h"

#include <errno.h>

#include <curl/curl.h>

#include <mutex>
#include <nlohmann/json.hpp>

namespace quorin {

using nlohmann::json;

namespace {

// Indexed by a 6-bit value from 0 to 63; EncodeBase64 relies on this order matching the value
// lambda in DecodeBase64.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Replies larger than this are not the gateway's answers to our requests.
constexpr size_t kMaxReplyBytes = 64 * 1024 * 1024;

// curl_global_init must run once per process before any handle is made; call_once keeps a second
// EtcdClient from running it again.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's write callback, which may be called several times for one reply. Returning less than
// size*count makes curl_easy_perform fail, and PostTo then reports the endpoint as unreachable.
// Example: with 60 MiB already held, a 5 MiB chunk would pass the cap, so 0 is returned.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  size_t n = size * count;
  if (out->size() + n > kMaxReplyBytes) return 0;  // ends the transfer with an error
  out->append(data, n);
  return n;
}

// 64-bit numbers arrive as texts, sometimes as numbers; absent means 0.
int64_t Number(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  // The text must be a whole decimal with nothing after it: "42" gives 42, while "42x" or "" gives
  // 0. A value outside the long long range sets errno to ERANGE and also gives 0.
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0' && !s.empty()) return v;
  }
  return 0;
}

// An absent field, or one that is not text, yields an empty string.
std::string Bytes(const json& object, const char* name) {
  auto it = object.find(name);
  std::string out;
  if (it != object.end() && it->is_string()) DecodeBase64(it->get<std::string>(), out);
  return out;
}

// A reply with no kvs array gives an empty list, and entries that are not objects are skipped.
std::vector<EtcdKeyValue> KeyValues(const json& reply) {
  std::vector<EtcdKeyValue> out;
  auto it = reply.find("kvs");
  if (it == reply.end() || !it->is_array()) return out;
  for (const json& kv : *it) {
    if (!kv.is_object()) continue;
    EtcdKeyValue v;
    v.key = Bytes(kv, "key");
    v.value = Bytes(kv, "value");
    v.createRevision = Number(kv, "create_revision");
    v.modRevision = Number(kv, "mod_revision");
    v.lease = Number(kv, "lease");
    out.push_back(std::move(v));
  }
  return out;
}

// The header carries the store revision at the time of the answer; it reads as 0 when missing.
int64_t HeaderRevision(const json& reply) {
  auto it = reply.find("header");
  return it != reply.end() && it->is_object() ? Number(*it, "revision") : 0;
}

// With prefix set, the range is [key, PrefixEnd(key)). For "/a/" the end is "/a0", which covers
// every key starting with "/a/".
json RangeBody(const std::string& key, bool prefix) {
  json body = {{"key", EncodeBase64(key)}};
  if (prefix) body["range_end"] = EncodeBase64(PrefixEnd(key));
  return body;
}

// Wraps each operation in the request_* field a transaction expects. A zero lease is left out, so
// the put is bound to no lease.
json OpBody(const EtcdOp& op) {
  switch (op.kind) {
    case EtcdOp::Kind::Put: {
      json put = {{"key", EncodeBase64(op.key)}, {"value", EncodeBase64(op.value)}};
      if (op.lease != 0) put["lease"] = std::to_string(op.lease);
      return {{"request_put", put}};
    }
    case EtcdOp::Kind::Delete:
      return {{"request_delete_range", RangeBody(op.key, op.prefix)}};
    case EtcdOp::Kind::Range:
      return {{"request_range", RangeBody(op.key, op.prefix)}};
  }
  return {};
}

json CompareBody(const EtcdCompare& c) {
  json body = {{"key", EncodeBase64(c.key)}, {"result", c.less ? "LESS" : "EQUAL"}};
  switch (c.target) {
    case EtcdCompare::Target::Create:
      body["target"] = "CREATE";
      body["create_revision"] = std::to_string(c.revision);
      break;
    case EtcdCompare::Target::Mod:
      body["target"] = "MOD";
      body["mod_revision"] = std::to_string(c.revision);
      break;
    case EtcdCompare::Target::Value:
      body["target"] = "VALUE";
      body["value"] = EncodeBase64(c.value);
      break;
  }
  return body;
}

// Exceptions are off, so bad text becomes a discarded value instead of a throw. Arrays and scalars
// are refused too, because every answer read here must be an object.
Status Parse(const std::string& text, json& out) {
  out = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded() || !out.is_object())
    return Status::Error(EPROTO, "etcd answered with something that is not a JSON object.");
  return Status::Ok();
}

}  // namespace

// Each 3 bytes become 4 characters, and a tail of 1 or 2 bytes is padded with '=' up to 4.
// Example: "Ma" is 0x4D,0x61, so v is 0x4D6100, which gives indices 19, 22 and 4, then '=':
// "TWE=".
std::string EncodeBase64(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                 static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Bytes past the end stay zero, so for a 2-byte tail the third character holds only the low
    // bits of the second byte.
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Text whose length is not a multiple of 4 fails with bytes empty. Only the last group may carry
// padding: an '=' anywhere else makes value() return -1 and the call fail, with the groups decoded
// so far left in bytes.
bool DecodeBase64(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // A final "xy==" stands for one byte and "xyz=" for two. Padded positions count as 0, so v
    // still gets 24 bits.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int d = k >= 4 - pad ? 0 : value(text[i + static_cast<size_t>(k)]);
      if (d < 0) return false;
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    // Bytes are taken from the top of v: one when pad is 2, two when pad is 1, three otherwise.
    bytes += static_cast<char>(v >> 16);
    if (pad < 2) bytes += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) bytes += static_cast<char>(v & 0xFF);
  }
  return true;
}

// Trailing 0xFF bytes are dropped, then the last byte is incremented, so "a\xFF" gives "b". When
// nothing can grow (empty or all 0xFF), etcd reads the returned "\0" as no upper bound.
std::string PrefixEnd(const std::string& prefix) {
  std::string end = prefix;
  while (!end.empty()) {
    unsigned char last = static_cast<unsigned char>(end.back());
    if (last < 0xFF) {
      end.back() = static_cast<char>(last + 1);
      return end;
    }
    end.pop_back();
  }
  return std::string(1, '\0');  // every key
}

// curl stays null until the first request and goes back to null after a transport failure, so
// PostTo then builds a fresh handle.
struct EtcdClient::Connection {
  std::string endpoint;
  CURL* curl = nullptr;
  ~Connection() {
    if (curl) curl_easy_cleanup(curl);
  }
};

// Trailing slashes are cut so that endpoint plus "/v3/..." never holds a doubled slash. No handle
// is made here.
EtcdClient::EtcdClient(EtcdSettings settings) : settings_(std::move(settings)) {
  InitCurlOnce();
  for (const std::string& e : settings_.endpoints) {
    auto c = std::make_unique<Connection>();
    c->endpoint = e;
    while (!c->endpoint.empty() && c->endpoint.back() == '/') c->endpoint.pop_back();
    connections_.push_back(std::move(c));
  }
}

EtcdClient::~EtcdClient() = default;

// reached tells Post whether this endpoint answered the request itself. It stays false on
// transport failures, on non-JSON error bodies and on code 14, so Post moves on to the next
// endpoint.
Status EtcdClient::PostTo(Connection& c, const std::string& path, const std::string& body,
                          std::string& reply, bool& reached) {
  reached = false;
  if (!c.curl) {
    c.curl = curl_easy_init();
    if (!c.curl) return Status::Error(ENOMEM, "etcd: the HTTP client could not be set up.");
  }
  CURL* h = c.curl;
  const std::string url = c.endpoint + path;
  // Cleared so that a reply left over from an earlier endpoint in Post's loop is not prepended to
  // this one.
  reply.clear();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, so body must stay alive through curl_easy_perform, which it
  // does as the caller's reference.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.requestTimeoutMs));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed and only http and https are allowed, so the request goes only to
  // the configured endpoint.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
  if (!settings_.certFile.empty()) curl_easy_setopt(h, CURLOPT_SSLCERT, settings_.certFile.c_str());
  if (!settings_.keyFile.empty()) curl_easy_setopt(h, CURLOPT_SSLKEY, settings_.keyFile.c_str());
  struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // An empty "Expect:" stops curl from sending Expect: 100-continue with larger bodies and waiting
  // for the interim reply.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(h);
  // The header list must live until perform returns, so it is freed only now.
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    // The connection is dropped, so the next request starts afresh.
    curl_easy_cleanup(h);
    c.curl = nullptr;
    return Status::Error(EHOSTUNREACH,
                         "etcd at " + c.endpoint + " cannot be reached: " + curl_easy_strerror(rc));
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (code == 200) {
    reached = true;
    return Status::Ok();
  }
  json error;
  // A non-200 body that is not a JSON object, such as a proxy's page, gives EPROTO with reached
  // still false, so Post tries the next endpoint.
  if (!Parse(reply, error).ok()) {
    return Status::Error(EPROTO, "etcd at " + c.endpoint + " answered HTTP " + std::to_string(code) +
                                     " without an etcd error.");
  }
  std::string message = error.value("message", error.value("error", std::string()));
  // 14 (unavailable: no leader, leader changed) is a member's state, not an
  // answer about the request: another member may serve it.
  reached = Number(error, "code") != 14;
  return Status::Error(reached ? EINVAL : EAGAIN,
                       "etcd at " + c.endpoint + " refused the request: " + message);
}

// Starts at preferred_ and wraps around: with 3 endpoints and preferred_ 2, the order is 2, 0, 1.
// The first endpoint that succeeds or gives a real answer becomes preferred_. If none does, the
// last failure is returned and preferred_ is kept.
Status EtcdClient::Post(const std::string& path, const std::string& body, std::string& reply) {
  if (connections_.empty()) return Status::Error(EINVAL, "etcd: no endpoint is set.");
  Status last;
  for (size_t i = 0; i < connections_.size(); ++i) {
    size_t at = (preferred_ + i) % connections_.size();
    bool reached = false;
    Status s = PostTo(*connections_[at], path, body, reply, reached);
    if (s.ok() || reached) {
      preferred_ = at;
      return s;
    }
    last = s;
  }
  return last;
}

// An ID of 0, which Number also returns for a missing field, counts as no lease granted.
Status EtcdClient::GrantLease(int64_t ttlSeconds, int64_t& id) {
  std::string text;
  Status s = Post("/v3/lease/grant", json{{"TTL", std::to_string(ttlSeconds)}}.dump(), text);
  json reply;
  if (s.ok()) s = Parse(text, reply);
  if (!s.ok()) return s;
  id = Number(reply, "ID");
  if (id == 0) return Status::Error(EPROTO, "etcd granted no lease: " + reply.value("error", text));
  return Status::Ok();
}

Status EtcdClient::KeepAlive(int64_t id, int64_t& ttl) {
  std::string text;
  Status s = Post("/v3/lease/keepalive", json{{"ID", std::to_string(id)}}.dump(), text);
  // The answer is a stream of objects; the first one holds the renewal.
  size_t end = text.find('\n');
  // Cut at the first newline so Parse sees a single object; a reply with no newline is parsed
  // whole.
  if (end != std::string::npos) text.resize(end);
  json reply;
  if (s.ok()) s = Parse(text, reply);
  if (!s.ok()) return s;
  auto result = reply.find("result");
  if (result == reply.end() || !result->is_object())
    return Status::Error(EPROTO, "etcd did not renew the lease: " + text);
  // An expired lease is not an error here: the caller learns of it from a ttl of 0 or less.
  ttl = Number(*result, "TTL");
  return Status::Ok();
}

Status EtcdClient::RevokeLease(int64_t id) {
  std::string text;
  return Post("/v3/lease/revoke", json{{"ID", std::to_string(id)}}.dump(), text);
}

// Each optional field is sent only when set, so the defaults give a plain lookup sorted by key.
Status EtcdClient::Range(const std::string& key, bool prefix, EtcdRange& out,
                         int64_t minModRevision, bool byModRevision, int64_t limit) {
  json body = RangeBody(key, prefix);
  if (minModRevision > 0) body["min_mod_revision"] = std::to_string(minModRevision);
  if (byModRevision) {
    body["sort_target"] = "MOD";
    body["sort_order"] = "ASCEND";
  }
  if (limit > 0) body["limit"] = std::to_string(limit);
  std::string text;
  Status s = Post("/v3/kv/range", body.dump(), text);
  json reply;
  if (s.ok()) s = Parse(text, reply);
  if (!s.ok()) return s;
  out.kvs = KeyValues(reply);
  out.revision = HeaderRevision(reply);
  return Status::Ok();
}

Status EtcdClient::Txn(const EtcdTxn& txn, EtcdTxnResult& out) {
  json body = {{"compare", json::array()}, {"success", json::array()}, {"failure", json::array()}};
  for (const EtcdCompare& c : txn.compare) body["compare"].push_back(CompareBody(c));
  for (const EtcdOp& op : txn.success) body["success"].push_back(OpBody(op));
  for (const EtcdOp& op : txn.failure) body["failure"].push_back(OpBody(op));
  std::string text;
  Status s = Post("/v3/kv/txn", body.dump(), text);
  json reply;
  if (s.ok()) s = Parse(text, reply);
  if (!s.ok()) return s;
  // out is reset only after a good reply, so on failure it keeps whatever the caller passed in.
  out = EtcdTxnResult();
  out.succeeded = reply.value("succeeded", false);
  out.revision = HeaderRevision(reply);
  auto responses = reply.find("responses");
  if (responses != reply.end() && responses->is_array()) {
    // Only range responses are collected, so ranges[i] belongs to the i-th Range op of whichever
    // branch ran.
    for (const json& r : *responses) {
      auto range = r.find("response_range");
      if (range != r.end() && range->is_object()) out.ranges.push_back(KeyValues(*range));
    }
  }
  return Status::Ok();
}

Status EtcdClient::Put(const std::string& key, const std::string& value, int64_t lease) {
  EtcdOp op;
  op.key = key;
  op.value = value;
  op.lease = lease;
  std::string text;
  // Sends the same put object a transaction would carry, unwrapped, as the body of /v3/kv/put.
  return Post("/v3/kv/put", OpBody(op)["request_put"].dump(), text);
}

Status EtcdClient::Compact(int64_t revision) {
  std::string text;
  return Post("/v3/kv/compaction", json{{"revision", std::to_string(revision)}}.dump(), text);
}

Status EtcdClient::Revision(int64_t& revision) {
  EtcdRange range;
  // The single key "\0" is read only for the header revision; whether that key exists does not
  // matter.
  Status s = Range(std::string(1, '\0'), false, range);
  if (s.ok()) revision = range.revision;
  return s;
}

}  // namespace quorin
