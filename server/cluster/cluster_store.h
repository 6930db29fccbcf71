// ClusterStore: the seat pool's shared state in etcd, and who leads.
//
// Keys under the prefix (default "/quorin/seatwarden/"):
//   leader            the leading node's name, under its lease; the key's
//                     create revision is the fencing token of that leadership
//   nodes/<name>      a node that is up (under its lease): role and the
//                     revision its day logs hold
//   applied/<name>    the revision each node's day logs hold (kept while the
//                     node is down, so the history it lacks is kept for it)
//   log/<token>-<n>   one committed turn: the holders it put or removed, its
//                     session and usage entries, the seat count after it
//   snapshot          every holder and the seat count as of its own revision
//
// The state is the snapshot followed by the turns committed after it, in
// commit (revision) order. Every write of the leader is a transaction that
// compares the leader key's create revision with its token: once the lease
// ended (the leader paused, cut off or killed) the key is gone or belongs to
// another node, and the write is refused whole.
//
// Not thread-safe; one owner thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "activity_log.h"
#include "etcd_client.h"
#include "registry_journal.h"
#include "status.h"

namespace quorin {

// One committed turn.
struct ClusterTurn {
  int64_t revision = 0;
  std::vector<JournalHolder> put;
  std::vector<std::string> removed;
  std::vector<LogEvent> entries;
  std::string pool;  // "free|capacity" after the turn (the U reply)
};

// The holders and the seat count.
struct ClusterState {
  std::map<std::string, JournalHolder> holders;
  std::string pool;
  int64_t revision = 0;  // the last turn applied (or the snapshot's)
  void Apply(const ClusterTurn& turn);
};

struct ClusterNodeInfo {
  std::string name;
  bool up = false;
  std::string role;      // "leader", "standby" (up nodes)
  int64_t applied = 0;   // revision its day logs hold
};

struct ClusterView {
  std::string leader;  // empty when nobody leads
  int64_t token = 0;
  int64_t revision = 0;
  std::vector<ClusterNodeInfo> nodes;  // by name
};

// The text forms kept in etcd (JSON), for the tests too.
std::string EncodeTurn(const ClusterTurn& turn);
bool DecodeTurn(const std::string& text, ClusterTurn& turn);
std::string EncodeState(const ClusterState& state);
bool DecodeState(const std::string& text, ClusterState& state);

class ClusterStore {
 public:
  ClusterStore(EtcdClient& etcd, std::string prefix, std::string node);

  const std::string& node() const { return node_; }
  int64_t lease() const { return lease_; }
  int64_t token() const { return token_; }

  // Takes a lease of `ttlSeconds` and registers the node under it. EEXIST
  // when a node of the same name is up (its lease is alive).
  Status Join(int ttlSeconds);
  // Renews the lease; `alive` false once it ended (then Join again).
  Status Renew(bool& alive);
  // Ends the lease at once: the node's keys go, leadership included.
  Status Leave();

  // Tries to become the leader. `won` tells; `leader` the name of whoever
  // leads afterwards ("" if nobody). The token is set when won.
  Status Campaign(bool& won, std::string& leader);
  // Who leads now and with which token ("" and 0 when nobody).
  Status Leader(std::string& leader, int64_t& token);

  // Commits one turn under the fence; `revision` receives its revision.
  // EPERM when the fence refused it (another node leads, or the lease
  // ended): nothing was written. Other failures: it may or may not have
  // been committed.
  Status CommitTurn(ClusterTurn& turn);

  // The state as of now: the snapshot and every turn after it.
  Status LoadState(ClusterState& state);
  // The turns committed after `revision`, in order; at most `limit`.
  Status ReadTurns(int64_t revision, std::vector<ClusterTurn>& turns, size_t limit = 1000);

  // Tells the others this node's role and the revision its day logs hold.
  Status Report(const std::string& role, int64_t applied);
  Status View(ClusterView& view);

  // Leader only, fenced: writes a snapshot of `state`, and drops the turns
  // that the snapshot covers and every node's day logs hold, and etcd's
  // history before them. `dropped` receives the number of turns dropped.
  Status Compact(const ClusterState& state, size_t& dropped);

 private:
  std::string Key(const std::string& name) const { return prefix_ + name; }
  EtcdCompare Fence() const;

  EtcdClient& etcd_;
  std::string prefix_;
  std::string node_;
  int64_t lease_ = 0;
  int64_t token_ = 0;
  uint64_t sequence_ = 0;
};

}  // namespace quorin
