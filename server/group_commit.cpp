#include "group_commit.h"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <map>

#include "activity_log.h"
#include "diag_log.h"
#include "log_entries.h"
#include "log_names.h"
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
  const bool written = logs_.LogBatch(missing, /*flush=*/false);
  if (!logs_.FlushBatches() || !written) {
    return Status::Error(EIO, "Registry journal: " + std::to_string(missing.size()) +
                                  " log entries that a crash kept from the day logs could not be "
                                  "written; the journal keeps them.");
  }
  WriteLog("Registry journal: " + std::to_string(missing.size()) +
           " log entries that a crash kept from the day logs were written.");
  return Status::Ok();
}

GroupCommit::GroupCommit(RegistryEnvironment& base, LogEntryWriter& writer, RegistryJournal* journal)
    : base_(base), writer_(writer), journal_(journal) {}

int64_t GroupCommit::WallClockMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool GroupCommit::LogSession(const SessionRecord& record) {
  LogEvent e;
  e.record = record;
  e.at = base_.Now();
  gathered_.push_back(std::move(e));
  return true;
}

bool GroupCommit::LogUsage(int32_t capacity, int32_t inUse) {
  LogEvent e;
  e.isSession = false;
  e.capacity = capacity;
  e.inUse = inUse;
  e.at = base_.Now();
  gathered_.push_back(std::move(e));
  return true;
}

JournalHolder GroupCommit::HolderOf(const SessionRecord& r, uint32_t tickNow, int64_t wallNow) {
  JournalHolder h;
  h.record = r;
  h.lastActiveMs = wallNow - static_cast<int64_t>(static_cast<uint32_t>(tickNow - r.lastTick));
  return h;
}

namespace {

int64_t MonotonicMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr int64_t kDayLogFlushMs = 1000;

}  // namespace

void GroupCommit::FlushDayLogs() {
  dayLogsFlushedMs_ = MonotonicMs();
  if (!dayLogsUnflushed_) return;
  // Entries that may not be on the disk stay in the journal; the flush is
  // tried again at the next turn due for one.
  if (!missing_.empty()) {
    if (!writer_.WriteMissing(missing_).ok()) return;
    missing_.clear();
  }
  if (!writer_.Flush()) return;
  dayLogsUnflushed_ = false;
  unflushed_.clear();
  if (journal_) journal_->Confirm();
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

void GroupCommit::FinishTurn(SessionRegistry& registry) {
  bool onlyRefreshed = true;
  std::vector<std::string> changed = registry.TakeChanges(&onlyRefreshed);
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
    if (!journal_->Commit(durable) && durable) Snapshot(registry, /*withTurn=*/true);
  }
  if (!gathered_.empty()) {
    writer_.WriteAll(gathered_);
    if (journal_) unflushed_.insert(unflushed_.end(), gathered_.begin(), gathered_.end());
    gathered_.clear();
    dayLogsUnflushed_ = true;
  }
  if (MonotonicMs() - dayLogsFlushedMs_ >= kDayLogFlushMs) FlushDayLogs();
  if (journal_ && journal_->WantsCompaction(registry.Size())) Snapshot(registry, /*withTurn=*/false);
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
  registry.TakeChanges();  // the fresh file holds them already
  if (!holders.empty()) {
    WriteLog("Registry journal: " + std::to_string(holders.size()) + " holders put back after an unclean stop.");
  }
  registry.Sweep();  // holders whose idle limit passed while the server was down
  FinishTurn(registry);
  return holders.size();
}

}  // namespace quorin
