// ClusterNode: one seat server of a cluster, leader or standby.
//
// The node holds an etcd lease (renewed about three times per lease time)
// and campaigns for the leader key while nobody leads. As leader it is the
// group commit's fence: every turn is committed to etcd (ClusterStore) before
// it is answered; once a turn is refused, or the lease could not be renewed
// within its time by this node's own clock, the node is a standby again and
// its serving term ends (the listener stops without answering the turn).
//
// Every node writes the committed turns' entries to its own day logs in
// commit order, each once: the leader its own turns as it commits them, a
// standby the turns it reads from etcd. The day logs are flushed about once
// a second; the revision they hold is then saved beside them
// ("SeatWardenCluster.applied", with the revision written and the one being
// written, and the machine's boot) and reported to the others. At start
// after a crash of the process the turns after the written revision are
// written whole; only a turn whose writing was under way, or after a power
// loss every turn after the flushed revision, is written where the day logs
// lack it (a crash leaves a leading part written), as after a crash of a
// single server. A standby keeps a copy of the holders and the seat count for the
// U and Q requests; a new leader starts from the state in etcd.
//
// Not thread-safe: the serving thread calls everything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cluster_settings.h"
#include "cluster_store.h"
#include "group_commit.h"

namespace quorin {

enum class ClusterRole { Joining, Standby, Leader };

// "joining", "standby", "leader".
const char* RoleName(ClusterRole role);

class ClusterNode : public TurnFence, public LogEntryWriter {
 public:
  // `dayLogs` writes this node's day logs; `appliedPath` keeps the revision
  // they hold. `clock` gives monotonic milliseconds (tests pass their own).
  ClusterNode(const ClusterSettings& settings, ClusterStore& store, LogEntryWriter& dayLogs,
              std::string appliedPath);
  ~ClusterNode() override;
  ClusterNode(const ClusterNode&) = delete;
  ClusterNode& operator=(const ClusterNode&) = delete;

  ClusterRole role() const { return role_; }
  // The leader's token (0 when standby).
  int64_t token() const { return store_.token(); }
  int64_t applied() const { return applied_; }
  // Holders and the seat count as this node knows them (the standby's copy).
  const ClusterState& state() const { return state_; }

  // Reads the saved revision and the cluster state, and writes the entries
  // of later turns that the day logs lack. Tick calls it (again each second
  // while it fails) until it succeeded; nothing else happens before.
  Status Start();

  // Renews the lease, follows the turns, campaigns while nobody leads,
  // reports the node's state. `nowMs`: monotonic milliseconds. Returns
  // true when the role changed (the serving term must restart in it).
  bool Tick(int64_t nowMs);

  // The seat count's text after each turn ("free|capacity"), read when a
  // turn is committed.
  void SetPoolText(std::string (*poolText)(void*), void* context) {
    poolText_ = poolText;
    poolContext_ = context;
  }

  // TurnFence: the leader's turn, committed under the fence.
  bool CommitTurn(const std::vector<JournalHolder>& put, const std::vector<std::string>& removed,
                  const std::vector<LogEvent>& entries) override;

  // LogEntryWriter for the leader's group commit: the committed turns'
  // entries to the day logs, and the revision they hold saved at each
  // successful flush.
  Status WriteAll(const std::vector<LogEvent>& entries) override;
  Status Flush() override;
  Status WriteMissing(const std::vector<LogEvent>& entries) override;

  // Gives the leadership up at a stop (the lease ends at once).
  void Leave();

  // Who leads, as last seen ("" when nobody or not known).
  const std::string& leader() const { return leader_; }
  // The line `systemctl status` shows: role, leader, seats.
  std::string StatusText(const SeatPool& pool) const;

  // The last diagnostic about this node's state ("" when none).
  const std::string& problem() const { return problem_; }

 private:
  void SetRole(ClusterRole role);
  bool Follow(int64_t nowMs);
  void CatchUp(std::vector<ClusterTurn>& turns);
  bool SaveProgress(bool sync);
  Status WriteTurns(const std::vector<LogEvent>& entries, int64_t revision);
  void Problem(const std::string& line);

  ClusterSettings settings_;
  ClusterStore& store_;
  LogEntryWriter& dayLogs_;
  std::string appliedPath_;
  ClusterRole role_ = ClusterRole::Joining;
  bool roleChanged_ = false;
  ClusterState state_;
  int64_t applied_ = 0;        // revision the flushed day logs hold
  int64_t written_ = 0;        // revision the written day logs hold
  int64_t pending_ = 0;        // revision whose entries are being written
  std::string pendingSizes_;   // its files' sizes before (DayLogSizes)
  int progressFd_ = -1;
  std::string bootId_;
  int64_t lastCommitted_ = 0;  // the leader's last turn
  int64_t renewedMs_ = -1;     // when the last renewal that succeeded was sent
  int64_t renewSentMs_ = 0;
  int64_t reportedMs_ = -100000;
  int64_t reportedApplied_ = -1;
  int64_t flushedMs_ = 0;
  int64_t compactedMs_ = 0;
  int64_t nowMs_ = 0;
  bool unflushed_ = false;
  bool started_ = false;
  int64_t startTriedMs_ = 0;
  std::string (*poolText_)(void*) = nullptr;
  void* poolContext_ = nullptr;
  std::string problem_;
  std::string leader_;
};

}  // namespace quorin
