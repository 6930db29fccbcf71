// GroupCommit: makes one turn of the listener durable at once.
//
// The registry reaches its logs through this environment: while a turn is
// served, session entries and usage samples are only gathered (each with the
// moment it was made). At the end of the turn, FinishTurn writes one batch to
// the registry journal (the holders the turn changed and the gathered
// entries) and flushes it, writes the entries to the day logs, and only then
// may the listener answer the turn's requests. A crash before the journal's
// flush loses only requests nobody was answered; a crash after it loses
// nothing, since the journal brings back the holders and the entries that
// may be missing from the day logs.
//
// A turn whose only changes are keep-alive refreshes of Active holders has no
// log entry and changes no seat: its batch is written without waiting for
// the disk, and may wait up to a second for the next batch (a power cut or
// a crash may cost the last second of refreshes, so a holder may later time
// out from a slightly earlier moment).
//
// The day logs are written right after the journal's flush but flushed
// themselves at most once a second (and before a snapshot or a clean stop);
// the journal keeps their entries until then (or, when a flush fails,
// until one succeeds, carrying them over into any snapshot taken meanwhile;
// when an entry cannot be written, it and every later entry wait in order
// until a flush can write them, so the journal confirms only entries the
// day logs hold),
// so the disk is waited for about once per turn instead of once per file and
// turn. In the server that flush runs on a thread of its own: a turn takes
// the files written so far and hands them over, and a later turn learns the
// result; only then does the journal confirm the entries written before the
// take, with the batch that follows. No reply waits for it; a snapshot and
// a clean stop wait for the flush under way and then flush on the serving
// thread.
//
// Without a journal (tests, benchmarks of the logs alone) the entries are
// still gathered and written at the end of the turn.
//
// Not thread-safe; used on the listener's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "activity_log.h"
#include "health_counters.h"
#include "registry_journal.h"
#include "session_registry.h"
#include "status.h"

namespace quorin {

// Writes log entries, each at its own moment of writing. The real one writes
// the day logs; tests record.
class LogEntryWriter {
 public:
  virtual ~LogEntryWriter() = default;
  // Writes the entries of one turn, in order; they may reach the disk only
  // with the next Flush. Not ok when an entry could not be written.
  virtual Status WriteAll(const std::vector<LogEvent>& entries) = 0;
  // The failure when the entries written could not all be flushed.
  virtual Status Flush() { return Status::Ok(); }
  // Flush in two steps, so that it can run on another thread while entries
  // go on being written: TakeFlush returns the flush of what was written so
  // far, to be run once, on any thread (it touches nothing WriteAll uses),
  // and FlushDone gets its result back on the writing thread (not ok when
  // the flush failed; what it could not flush is tried again by the next).
  // By default the flush happens within TakeFlush.
  virtual std::function<Status()> TakeFlush() {
    Status flushed = Flush();
    return [flushed] { return flushed; };
  }
  virtual Status FlushDone(const Status& flushed) { return flushed; }
  // Writes those of `entries` that the day logs do not hold yet, and flushes
  // them. Entries of one batch were written in order, so what a crash left
  // is a leading part of them in each day element. Not ok when they could
  // not all be written and flushed.
  virtual Status WriteMissing(const std::vector<LogEvent>& entries) = 0;
};

// The day logs of the log folder, through the server's day-log writer: the
// entries of a turn bound for one day element go in one write and one flush.
class DayLogsEntryWriter : public LogEntryWriter {
 public:
  explicit DayLogsEntryWriter(DayLogWriter& logs) : logs_(logs) {}
  Status WriteAll(const std::vector<LogEvent>& entries) override {
    return logs_.LogBatch(entries, /*flush=*/false);
  }
  Status Flush() override { return logs_.FlushBatches(); }
  std::function<Status()> TakeFlush() override;
  Status FlushDone(const Status& flushed) override;
  Status WriteMissing(const std::vector<LogEvent>& entries) override;

 private:
  DayLogWriter& logs_;
  std::shared_ptr<DayLogWriter::BatchFlush> taken_;
};

// Where the day logs' flush runs.
enum class DayLogFlushes {
  OnServingThread,  // within the turn that is due for it
  OnOwnThread,      // on a thread of its own, while the turns go on
};

class DayLogFlushThread;

// Cluster mode: the turn's changes are committed to the cluster before it
// is answered. The holders the turn created or changed (`put`), the
// addresses it removed and its log entries, in order.
class TurnFence {
 public:
  virtual ~TurnFence() = default;
  // True when the turn is committed and may be answered; false when it must
  // not be (this node no longer leads): its entries are not written here.
  virtual bool CommitTurn(const std::vector<JournalHolder>& put, const std::vector<std::string>& removed,
                          const std::vector<LogEvent>& entries) = 0;
};

class GroupCommit : public RegistryEnvironment {
 public:
  // `base` gives the clocks, the idle-time-out value and the console; its
  // LogSession and LogUsage are not used. `journal` may be null.
  GroupCommit(RegistryEnvironment& base, LogEntryWriter& writer, RegistryJournal* journal,
              DayLogFlushes flushes = DayLogFlushes::OnServingThread);
  // Waits for a flush under way; its result is not used (the journal keeps
  // its entries).
  ~GroupCommit() override;

  Status LogSession(const SessionRecord& record) override;
  Status LogUsage(int32_t capacity, int32_t inUse) override;
  int32_t ReadIdleTimeout() override { return base_.ReadIdleTimeout(); }
  uint32_t Tick() override { return base_.Tick(); }
  int64_t MonotonicNow() override { return base_.MonotonicNow(); }
  SystemTime Now() override { return base_.Now(); }
  std::ostream& Console() override { return base_.Console(); }

  // Before the listener opens: puts back the holders the journal kept, writes
  // what the last batch may have left out of the day logs (when they cannot
  // be written or flushed now, the journal keeps those entries and the
  // writing is tried again with each flush of the day logs), times out holders
  // whose idle limit passed while the server was down (logged with the end
  // time they would have had) and starts a fresh journal. Returns the number
  // of holders put back.
  size_t Restore(SessionRegistry& registry);

  // Ends a turn: journal batch (flushed when it matters), then the day logs.
  // The turn's requests may be answered once this returns true; false when
  // the fence refused the turn.
  bool FinishTurn(SessionRegistry& registry);
  // True when FinishTurn would flush the journal for what the turn holds so
  // far (log entries, or a change other than a keep-alive's refresh), or
  // commit it to the cluster (every fenced turn waits for etcd).
  bool TurnNeedsFlush(const SessionRegistry& registry) const {
    return fence_ || !gathered_.empty() || registry.WeightyChanges();
  }

  // Cluster mode: every turn passes `fence` first (not owned; null: none).
  void SetFence(TurnFence* fence) { fence_ = fence; }

  // Puts `holders` back into `registry` as a start after a crash does:
  // their idle time counts from their last activity by the wall clock.
  void PutBack(SessionRegistry& registry, const std::vector<JournalHolder>& holders);

  // After the end-all request (or a stop): the turn is finished, the day
  // logs flushed and the journal removed, so the next start restores
  // nothing; when that flush fails the journal stays for the next start to
  // write the entries the day logs lack.
  void FinishCleanStop(SessionRegistry& registry);

  // Wall clock in ms since 1970; tests replace it.
  virtual int64_t WallClockMs();
  // The clock that spaces the day logs' flushes (ms, never set back); tests
  // replace it.
  virtual int64_t SteadyClockMs();

 private:
  JournalHolder HolderOf(const SessionRecord& r, uint32_t tickNow, int64_t wallNow);
  // `withTurn`: the turn's gathered entries, not in the journal yet, go in
  // the snapshot too (its own batch failed).
  void Snapshot(SessionRegistry& registry, bool withTurn);

  // Flushes the day logs before this returns (after the flush under way).
  void FlushDayLogs();
  // Takes what was written so far and starts its flush.
  void StartDayLogFlush();
  // Learns the result of the flush under way (`wait`: waits for it) and,
  // when it succeeded, confirms the entries written before its take.
  void SettleDayLogFlush(bool wait);

  RegistryEnvironment& base_;
  LogEntryWriter& writer_;
  RegistryJournal* journal_;
  std::unique_ptr<DayLogFlushThread> flushThread_;  // null: on the serving thread
  TurnFence* fence_ = nullptr;

  std::vector<LogEvent> gathered_;
  // Entries written since the last take, or whose flush failed.
  bool dayLogsUnflushed_ = false;
  // The flush under way: taken, its result not yet learnt.
  bool flushing_ = false;
  Status flushedInline_;         // its result, when it ran on the serving thread
  uint64_t flushSequence_ = 0;   // the journal's last batch with entries at the take
  size_t flushEntries_ = 0;      // entries of `unflushed_` written before the take
  // With a journal: the entries written to the day logs since their last
  // successful flush, which a snapshot must keep.
  std::vector<LogEvent> unflushed_;
  // With a journal: entries the day logs may lack (a crash kept them out,
  // or their writing failed during a turn), with every later entry behind
  // them, in order; they are among `unflushed_` too. No flush is taken, and
  // so nothing confirmed, until they are all written.
  std::vector<LogEvent> missing_;
  int64_t dayLogsFlushedMs_ = 0;
};

}  // namespace quorin
