#include "activity_log.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "diag_log.h"
#include "insert_journal.h"
#include "log_entries.h"
#include "log_names.h"
#include "xml_settings.h"

namespace quorin {

DayLogWriter::DayLogWriter(LogFiles& files) : files_(files), appender_(files) {}

// Completes or drops every journal in `folder`, once per folder.
void DayLogWriter::RecoverFolder(const std::string& folder) {
  if (!recoveredFolders_.insert(folder).second) return;
  const std::string journal = InsertJournalPath("");  // what a journal adds to its file's name
  std::vector<std::string> names;
  if (!files_.ListFolder(folder, names).ok()) return;
  for (std::string log : names) {
    if (!log.ends_with(journal)) continue;
    log.resize(log.size() - journal.size());
    if ((log.starts_with(kSessionLogPrefix) || log.starts_with(kUsageLogPrefix)) &&
        log.ends_with(".xml")) {
      RecoverInsert(files_, folder + log);  // a journal that stays is met again when the file is written
      appender_.Forget(folder + log);
    }
  }
}

// Tries the in-place write of the element that `build` appends to a scratch
// parent: Written, Failed (its diagnostic lines written) or NeedsRewrite.
template <typename Build>
DayLogWriter::InPlace DayLogWriter::AppendKnown(const std::string& path, const std::string& day,
                                                Build build) {
  pugi::xml_document scratch;
  if (!build(scratch)) return InPlace::NeedsRewrite;  // the whole-document path reports it
  std::string entries;  // every element the build made, as saved
  for (pugi::xml_node n = scratch.first_child(); n; n = n.next_sibling()) entries += PrintElement(n);
  switch (appender_.Append(path, day, entries)) {
    case DayLogAppender::Result::Appended:
      return InPlace::Written;
    case DayLogAppender::Result::Failed:
      WriteLog(path);
      WriteLog("Save failed!");
      WriteLog(appender_.LastFailure().message());
      return InPlace::Failed;
    case DayLogAppender::Result::NeedsRewrite:
      break;
  }
  return InPlace::NeedsRewrite;
}

// Completes or drops what an interrupted insert left beside `path`. False
// when a journal stays that could not be dealt with: then the file must not
// be written, as a save would lose what the journal holds.
bool DayLogWriter::RecoverBeforeLoad(const std::string& path) {
  if (RecoverInsert(files_, path) != InsertRecovery::Failed) return true;
  appender_.Forget(path);
  WriteLog(path);
  WriteLog("Save failed!");
  return false;
}

// The in-place write of an event: into a file the appender knows, else,
// once any interrupted insert is dealt with, into one it learns from its end.
template <typename Build>
DayLogWriter::InPlace DayLogWriter::TryInPlace(const std::string& path, const std::string& day,
                                              Build build) {
  InPlace done = AppendKnown(path, day, build);
  if (done != InPlace::NeedsRewrite) return done;
  if (!RecoverBeforeLoad(path)) return InPlace::Refused;
  return appender_.Learn(path) ? AppendKnown(path, day, build) : InPlace::NeedsRewrite;
}

bool DayLogWriter::ReadDayEnd(const std::string& path, const std::string& day, size_t size,
                              std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  return RecoverBeforeLoad(path) && appender_.ReadBeforeDayEnd(path, day, size, bytes);
}

void DayLogWriter::RecoverInterruptedWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  RecoverFolder(GetLogFolder(false));
}

Status DayLogWriter::LogSession(const SessionRecord& record, const SystemTime& now) {
  LogEvent e;
  e.record = record;
  e.at = now;
  return LogBatch({e});
}

Status DayLogWriter::LogUsage(int32_t capacity, int32_t inUse, const SystemTime& now) {
  LogEvent e;
  e.isSession = false;
  e.capacity = capacity;
  e.inUse = inUse;
  e.at = now;
  return LogBatch({e});
}

Status DayLogWriter::FlushBatches() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool wasFailing = flushFailing_;
  Status synced = appender_.SyncDeferred();
  flushFailing_ = !synced.ok();
  // One line for a run of failed attempts.
  if (flushFailing_ && !wasFailing) WriteLog(synced.message());
  return synced;
}

DayLogWriter::BatchFlush DayLogWriter::TakeBatchFlush() {
  std::lock_guard<std::mutex> lock(mutex_);
  return BatchFlush(files_, appender_.TakeUnsynced());
}

Status DayLogWriter::FinishBatchFlush(const BatchFlush& flush) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool wasFailing = flushFailing_;
  flushFailing_ = !flush.paths_.empty();
  appender_.ReturnUnsynced(flush.paths_, flush.failure_);
  // One line for a run of failed attempts.
  if (flushFailing_ && !wasFailing) WriteLog(flush.failure_.message());
  return flushFailing_ ? flush.failure_ : Status::Ok();
}

Status DayLogWriter::LogBatch(const std::vector<LogEvent>& events, bool flush) {
  if (events.empty()) return Status::Ok();
  std::lock_guard<std::mutex> lock(mutex_);
  appender_.SetDeferSync(!flush);
  struct Restore {
    DayLogAppender& a;
    ~Restore() { a.SetDeferSync(false); }
  } restore{appender_};
  const std::string folder = GetLogFolder(true);
  RecoverFolder(folder);
  Status written;
  for (const EventGroup& g : GroupByDay(folder, events)) {
    Status s = WriteGroup(g);
    if (written.ok()) written = s;
  }
  return written;
}

std::vector<DayLogWriter::EventGroup> DayLogWriter::GroupByDay(const std::string& folder,
                                                               const std::vector<LogEvent>& events) {
  std::vector<EventGroup> groups;
  for (const LogEvent& e : events) {
    std::string path = folder + (e.isSession ? kSessionLogPrefix : kUsageLogPrefix) +
                       GetDateText(e.at) + ".xml";
    std::string day = e.isSession ? GetSessionDayName(e.record.startTime) : GetUsageDayName(e.at);
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const EventGroup& x) { return x.path == path && x.day == day; });
    if (g == groups.end()) {
      groups.push_back({std::move(path), std::move(day), {}});
      g = groups.end() - 1;
    }
    g->events.push_back(&e);
  }
  return groups;
}

Status DayLogWriter::WriteGroup(const EventGroup& g) {
  InPlace done = TryInPlace(g.path, g.day, [&](pugi::xml_node p) {
    for (const LogEvent* e : g.events) {
      bool ok = e->isSession ? AppendSessionElement(p, e->record)
                             : AppendUsageElement(p, e->at.hour, e->at.minute, e->inUse);
      if (!ok) return false;
    }
    return true;
  });
  if (done == InPlace::Written) return Status::Ok();
  if (done == InPlace::Failed) return appender_.LastFailure();
  if (done == InPlace::Refused)
    return Status::Error(EIO, "An interrupted insert into " + g.path + " could not be completed");
  CXMLSettings xml(files_);
  const bool loaded = xml.SetFile(g.path);
  if (!loaded && !g.events.front()->isSession)
    xml.AddValue("", "Licences", std::to_string(g.events.front()->capacity));
  bool dumped = true;
  for (const LogEvent* e : g.events) {
    if (e->isSession)
      dumped = xml.DumpSession(g.day, e->record) && dumped;
    else
      dumped = xml.DumpUsage(g.day, e->at.hour, e->at.minute, e->inUse) && dumped;
  }
  // A save that fails leaves its diagnostic lines (CXMLSettings::Save), and
  // the next event tries the file again.
  Status saved = xml.Save();
  appender_.Remember(xml);
  if (!saved.ok()) return saved;
  if (!dumped) return Status::Error(EINVAL, "An entry could not be added to " + g.path);
  return Status::Ok();
}

}  // namespace quorin
