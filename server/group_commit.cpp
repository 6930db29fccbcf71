#include "group_commit.h"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "activity_log.h"
#include "diag_log.h"
#include "log_entries.h"
#include "log_names.h"
#include "system_time.h"
#include "xml_settings.h"

namespace quorin {

Status DayLogsEntryWriter::WriteMissing(const std::vector<JournalLogEntry>& entries) {
  if (entries.empty()) return Status::Ok();
  const std::string folder = GetLogFolder(true);
  // The entries of each day element of each file, in the order written.
  struct Group {
    std::vector<const JournalLogEntry*> entries;
    std::vector<std::string> printed;
  };
  std::map<std::pair<std::string, std::string>, Group> groups;
  for (const JournalLogEntry& e : entries) {
    pugi::xml_document scratch;
    std::string path, day;
    if (e.isSession) {
      path = folder + kSessionLogPrefix + GetDateText(e.at) + ".xml";
      day = GetSessionDayName(e.record.startTime);
      AppendSessionElement(scratch, e.record);
    } else {
      path = folder + kUsageLogPrefix + GetDateText(e.at) + ".xml";
      day = GetUsageDayName(e.at);
      AppendUsageElement(scratch, e.at.hour, e.at.minute, e.inUse);
    }
    Group& g = groups[{path, day}];
    g.entries.push_back(&e);
    g.printed.push_back(PrintElement(scratch.first_child()));
  }
  std::vector<LogEvent> missing;
  for (auto& [key, g] : groups) {
    // The longest prefix of the batch's entries that ends the day element.
    size_t written = 0;
    std::string all, end;
    for (const std::string& p : g.printed) all += p;
    if (logs_.ReadDayEnd(key.first, key.second, all.size(), end)) {
      size_t prefix = all.size();
      for (size_t j = g.printed.size(); j > 0; prefix -= g.printed[--j].size()) {
        if (end.size() >= prefix && end.compare(end.size() - prefix, prefix, all, 0, prefix) == 0) {
          written = j;
          break;
        }
      }
    } else {
      // A file not in the form the server writes: compared as a document.
      std::vector<std::string> present;  // the last children of the day element
      {
        CXMLSettings xml;
        pugi::xml_node dayNode;
        if (xml.SetFile(key.first) && xml.FindNode(key.second, &dayNode)) {
          for (pugi::xml_node c = dayNode.last_child(); c && present.size() < g.printed.size();
               c = c.previous_sibling())
            present.insert(present.begin(), PrintElement(c));
        }
      }
      for (size_t j = std::min(present.size(), g.printed.size()); j > 0; --j) {
        if (std::equal(g.printed.begin(), g.printed.begin() + static_cast<long>(j),
                       present.end() - static_cast<long>(j))) {
          written = j;
          break;
        }
      }
    }
    for (size_t i = written; i < g.entries.size(); ++i) missing.push_back(*g.entries[i]);
  }
  if (missing.empty()) return Status::Ok();
  const Status written = logs_.LogBatch(missing, /*flush=*/false);
  const Status flushed = logs_.FlushBatches();
  if (!flushed.ok() || !written.ok()) {
    return Status::Error(EIO, "Registry journal: " + std::to_string(missing.size()) +
                                  " log entries missing from the day logs could not be "
                                  "written; the journal keeps them.");
  }
  WriteLog("Registry journal: " + std::to_string(missing.size()) +
           " log entries missing from the day logs were written.");
  return Status::Ok();
}

std::function<Status()> DayLogsEntryWriter::TakeFlush() {
  taken_ = std::make_shared<DayLogWriter::BatchFlush>(logs_.TakeBatchFlush());
  return [flush = taken_] { return flush->Run(); };
}

Status DayLogsEntryWriter::FlushDone(const Status&) {
  if (!taken_) return Status::Ok();
  Status finished = logs_.FinishBatchFlush(*taken_);
  taken_.reset();
  return finished;
}

// Runs one flush at a time on a thread of its own.
class DayLogFlushThread {
 public:
  DayLogFlushThread() : thread_([this] { Loop(); }) {}
  ~DayLogFlushThread() {
    {
      std::lock_guard<std::mutex> l(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Start(std::function<Status()> job) {
    {
      std::lock_guard<std::mutex> l(m_);
      job_ = std::move(job);
      ended_ = false;
    }
    cv_.notify_all();
  }
  // Whether the flush started last has ended; its result in `result`.
  bool Ended(Status& result) {
    std::lock_guard<std::mutex> l(m_);
    result = result_;
    return ended_;
  }
  Status Wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return ended_; });
    return result_;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cv_.wait(l, [&] { return quit_ || job_; });
      // A flush under way at the end is finished, never cut short.
      if (!job_) return;
      std::function<Status()> job = std::move(job_);
      job_ = nullptr;
      l.unlock();
      Status result = job();
      l.lock();
      result_ = std::move(result);
      ended_ = true;
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::function<Status()> job_;
  bool ended_ = true;
  Status result_;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is set up
};

GroupCommit::GroupCommit(RegistryEnvironment& base, LogEntryWriter& writer, RegistryJournal* journal,
                         DayLogFlushes flushes)
    : base_(base), writer_(writer), journal_(journal) {
  if (flushes == DayLogFlushes::OnOwnThread) flushThread_ = std::make_unique<DayLogFlushThread>();
}

GroupCommit::~GroupCommit() = default;

int64_t GroupCommit::WallClockMs() { return quorin::WallClockMs(); }

Status GroupCommit::LogSession(const SessionRecord& record) {
  LogEvent e;
  e.record = record;
  e.at = base_.Now();
  gathered_.push_back(std::move(e));
  return Status::Ok();
}

Status GroupCommit::LogUsage(int32_t capacity, int32_t inUse) {
  LogEvent e;
  e.isSession = false;
  e.capacity = capacity;
  e.inUse = inUse;
  e.at = base_.Now();
  gathered_.push_back(std::move(e));
  return Status::Ok();
}

JournalHolder GroupCommit::HolderOf(const SessionRecord& r, uint32_t tickNow, int64_t wallNow) {
  JournalHolder h;
  h.record = r;
  h.lastActiveMs = wallNow - static_cast<int64_t>(static_cast<uint32_t>(tickNow - r.lastTick));
  return h;
}

namespace {

constexpr int64_t kDayLogFlushMs = 1000;

}  // namespace

int64_t GroupCommit::SteadyClockMs() { return MonotonicMs(); }

void GroupCommit::FlushDayLogs() {
  SettleDayLogFlush(/*wait=*/true);
  StartDayLogFlush();
  SettleDayLogFlush(/*wait=*/true);
}

void GroupCommit::StartDayLogFlush() {
  dayLogsFlushedMs_ = SteadyClockMs();
  if (!dayLogsUnflushed_) return;
  // Entries that may not be on the disk stay in the journal; the flush is
  // tried again at the next turn due for one.
  if (!missing_.empty()) {
    if (!writer_.WriteMissing(missing_).ok()) return;
    missing_.clear();
  }
  flushSequence_ = journal_ ? journal_->ConfirmableSequence() : 0;
  flushEntries_ = unflushed_.size();
  dayLogsUnflushed_ = false;
  flushing_ = true;
  std::function<Status()> flush = writer_.TakeFlush();
  if (flushThread_)
    flushThread_->Start(std::move(flush));
  else
    flushedInline_ = flush();
}

void GroupCommit::SettleDayLogFlush(bool wait) {
  if (!flushing_) return;
  Status flushed = flushedInline_;
  if (flushThread_) {
    if (wait)
      flushed = flushThread_->Wait();
    else if (!flushThread_->Ended(flushed))
      return;
  }
  flushing_ = false;
  if (!writer_.FlushDone(flushed).ok()) {
    Health().dayLogFlushFailures.fetch_add(1, std::memory_order_relaxed);
    dayLogsUnflushed_ = true;  // the next flush takes them again
    return;
  }
  unflushed_.erase(unflushed_.begin(), unflushed_.begin() + static_cast<long>(flushEntries_));
  if (journal_) journal_->Confirm(flushSequence_);
}

void GroupCommit::Snapshot(SessionRegistry& registry, bool withTurn) {
  // The entries written are flushed first; those that still may not be on
  // the disk go into the snapshot, or a crash would lose them.
  FlushDayLogs();
  std::vector<LogEvent> unconfirmed = unflushed_;
  if (withTurn) unconfirmed.insert(unconfirmed.end(), gathered_.begin(), gathered_.end());
  const uint32_t tickNow = base_.Tick();
  const int64_t wallNow = WallClockMs();
  std::vector<JournalHolder> holders;
  holders.reserve(registry.Size());
  for (const SessionRecord* r : registry.Records()) holders.push_back(HolderOf(*r, tickNow, wallNow));
  journal_->Rewrite(holders, unconfirmed);
}

bool GroupCommit::FinishTurn(SessionRegistry& registry) {
  // A flush that ended meanwhile: its confirmation goes with this batch.
  SettleDayLogFlush(/*wait=*/false);
  bool onlyRefreshed = true;
  std::vector<std::string> changed = registry.TakeChanges(&onlyRefreshed);
  // Every turn passes the fence, also one that changed nothing: a node that
  // no longer leads must not answer even a keep-alive.
  if (fence_) {
    const uint32_t tickNow = base_.Tick();
    const int64_t wallNow = WallClockMs();
    std::vector<JournalHolder> put;
    std::vector<std::string> removed;
    for (const std::string& address : changed) {
      if (const SessionRecord* r = registry.Find(address))
        put.push_back(HolderOf(*r, tickNow, wallNow));
      else
        removed.push_back(address);
    }
    if (!fence_->CommitTurn(put, removed, gathered_)) {
      gathered_.clear();
      registry.BeginTurn();
      return false;
    }
  }
  if (journal_) {
    if (journal_->NeedsSnapshot()) {
      // The last batch failed: a whole snapshot replaces the file, then this
      // turn's entries follow as a batch of their own.
      Snapshot(registry, /*withTurn=*/false);
      changed.clear();
    }
    const uint32_t tickNow = base_.Tick();
    const int64_t wallNow = WallClockMs();
    for (const std::string& address : changed) {
      if (const SessionRecord* r = registry.Find(address))
        journal_->Put(HolderOf(*r, tickNow, wallNow));
      else
        journal_->Remove(address);
    }
    for (const LogEvent& g : gathered_) {
      if (g.isSession)
        journal_->AddSession(g.record, g.at);
      else
        journal_->AddUsage(g.capacity, g.inUse, g.at);
    }
    const bool durable = !gathered_.empty() || !onlyRefreshed;
    if (!journal_->Commit(durable) && durable) {
      Health().logWriteFailures.fetch_add(1, std::memory_order_relaxed);
      Snapshot(registry, /*withTurn=*/true);
    }
  }
  if (!gathered_.empty()) {
    if (journal_) unflushed_.insert(unflushed_.end(), gathered_.begin(), gathered_.end());
    if (journal_ && !missing_.empty()) {
      // Entries the day logs still lack go first: the turn's entries wait
      // behind them, so that the day logs get them all in order.
      missing_.insert(missing_.end(), gathered_.begin(), gathered_.end());
    } else if (!writer_.WriteAll(gathered_).ok()) {
      // An entry that could not be written has left its diagnostic lines.
      // The journal keeps the turn's entries unconfirmed; the next flush
      // writes those the day logs lack, with every later one behind them.
      Health().logWriteFailures.fetch_add(1, std::memory_order_relaxed);
      if (journal_) missing_ = gathered_;
    }
    gathered_.clear();
    dayLogsUnflushed_ = true;
  }
  if (!flushing_ && SteadyClockMs() - dayLogsFlushedMs_ >= kDayLogFlushMs) {
    StartDayLogFlush();
    SettleDayLogFlush(/*wait=*/false);  // at once when it ran on this thread
  }
  if (journal_ && journal_->WantsCompaction(registry.Size())) Snapshot(registry, /*withTurn=*/false);
  registry.BeginTurn();  // the next turn's sweeps share one slice
  return true;
}

void GroupCommit::FinishCleanStop(SessionRegistry& registry) {
  FinishTurn(registry);
  FlushDayLogs();
  if (!journal_) return;
  if (dayLogsUnflushed_) {
    // Entries may not be on the disk: the journal keeps them, and the next
    // start writes those the day logs lack.
    WriteLog("Registry journal kept: the day logs could not be flushed at the stop; the next start writes the entries they lack.");
    return;
  }
  journal_->Discard();
}

void GroupCommit::PutBack(SessionRegistry& registry, const std::vector<JournalHolder>& holders) {
  const uint32_t tickNow = base_.Tick();
  const int64_t wallNow = WallClockMs();
  for (const JournalHolder& h : holders) {
    SessionRecord r = h.record;
    // Idle time so far, as the tick arithmetic of this run sees it; a clock
    // set back counts as no time, a very long stop as longer than any limit.
    int64_t idle = std::clamp<int64_t>(wallNow - h.lastActiveMs, 0, 0x7FFFFFFF);
    r.lastTick = tickNow - static_cast<uint32_t>(idle);
    registry.Restore(r);
  }
}

size_t GroupCommit::Restore(SessionRegistry& registry) {
  if (!journal_) return 0;
  JournalContents contents;
  journal_->Load(contents);
  if (!contents.unconfirmed.empty()) {
    const Status written = writer_.WriteMissing(contents.unconfirmed);
    if (written.ok()) {
      journal_->Confirm();
    } else {
      // Kept like entries written and not flushed yet: any snapshot carries
      // them, and the first flush that writes them confirms them.
      WriteLog(written.message());
      missing_ = contents.unconfirmed;
      unflushed_ = contents.unconfirmed;
      dayLogsUnflushed_ = true;
    }
  }
  std::vector<JournalHolder> holders;
  holders.reserve(contents.holders.size());
  for (auto& kv : contents.holders) holders.push_back(kv.second);
  // A journal with a torn end (or none) is replaced by a fresh file holding
  // the holders as found; a whole one is appended to, unless it has grown
  // well past what the holders need.
  if (!journal_->Appendable() || journal_->WantsCompaction(holders.size()))
    journal_->Rewrite(holders, unflushed_);

  PutBack(registry, holders);
  registry.TakeChanges();  // the fresh file holds them already
  if (!holders.empty()) {
    WriteLog("Registry journal: " + std::to_string(holders.size()) + " holders put back after an unclean stop.");
  }
  registry.Sweep();  // holders whose idle limit passed while the server was down
  FinishTurn(registry);
  return holders.size();
}

}  // namespace quorin
