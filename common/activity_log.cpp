// Each event goes in place into the day's file when the writer knows the
// file (DayLogAppender); otherwise the document is loaded, extended and saved
// whole, and the appender learns the result for the next event. Before any
// load, an insert that a crash interrupted is completed from its journal.
#include "activity_log.h"

#include <dirent.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "day_log_appender.h"
#include "diag_log.h"
#include "insert_journal.h"
#include "log_entries.h"
#include "log_names.h"
#include "log_recovery.h"
#include "xml_settings.h"

namespace {

std::mutex g_mutex;
DayLogAppender g_appender;
std::set<std::string> g_recoveredFolders;  // log folders whose journals were dealt with

// Completes or drops every journal in `folder`, once per folder.
void RecoverFolder(const std::string& folder) {
  if (!g_recoveredFolders.insert(folder).second) return;
  const std::string journal = InsertJournalPath("");  // what a journal adds to its file's name
  std::vector<std::string> logs;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    std::string log(e->d_name);
    if (!log.ends_with(journal)) continue;
    log.resize(log.size() - journal.size());
    if ((log.starts_with(kSessionLogPrefix) || log.starts_with(kUsageLogPrefix)) &&
        log.ends_with(".xml"))
      logs.push_back(folder + log);
  }
  closedir(dir);
  for (const std::string& log : logs) {
    RecoverInsert(log);  // a journal that stays is met again when the file is written
    g_appender.Forget(log);
  }
}

// Tries the in-place write of the element that `build` appends to a scratch
// parent. True when the event is settled (written, or its failure reported).
template <typename Build>
bool AppendKnown(const std::string& path, const std::string& day, Build build) {
  pugi::xml_document scratch;
  if (!build(scratch)) return false;  // the whole-document path reports it
  switch (g_appender.Append(path, day, PrintElement(scratch.first_child()))) {
    case DayLogAppender::Result::Appended:
      return true;
    case DayLogAppender::Result::Failed:
      WriteLog(path);
      WriteLog("Save failed!");
      return true;
    case DayLogAppender::Result::NeedsRewrite:
      break;
  }
  return false;
}

// Completes or drops what an interrupted insert left beside `path`. False
// when a journal stays that could not be dealt with: then the file must not
// be written, as a save would lose what the journal holds.
bool RecoverBeforeLoad(const std::string& path) {
  if (RecoverInsert(path) != InsertRecovery::Failed) return true;
  g_appender.Forget(path);
  WriteLog(path);
  WriteLog("Save failed!");
  return false;
}

}  // namespace

void RecoverInterruptedLogWrites() {
  std::lock_guard<std::mutex> lock(g_mutex);
  RecoverFolder(GetLogFolder(false));
}

bool LogSessionAt(const SessionRecord& record, const SystemTime& now) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string folder = GetLogFolder(true);
  RecoverFolder(folder);
  std::string path = folder + kSessionLogPrefix + GetDateText(now) + ".xml";
  std::string day = GetSessionDayName(record.startTime);
  if (AppendKnown(path, day, [&](pugi::xml_node p) { return AppendSessionElement(p, record); }))
    return true;
  if (!RecoverBeforeLoad(path)) return false;
  CXMLSettings xml;
  xml.SetFile(path);
  bool dumped = xml.DumpSession(day, record);
  xml.Save();
  g_appender.Remember(xml);
  return dumped;
}

bool LogUsageAt(int32_t capacity, int32_t inUse, const SystemTime& now) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string folder = GetLogFolder(true);
  RecoverFolder(folder);
  std::string path = folder + kUsageLogPrefix + GetDateText(now) + ".xml";
  std::string day = GetUsageDayName(now);
  if (AppendKnown(path, day, [&](pugi::xml_node p) {
        return AppendUsageElement(p, now.hour, now.minute, inUse);
      }))
    return true;
  if (!RecoverBeforeLoad(path)) return false;
  CXMLSettings xml;
  if (!xml.SetFile(path)) xml.AddValue("", "Licences", std::to_string(capacity));
  bool dumped = xml.DumpUsage(day, now.hour, now.minute, inUse);
  xml.Save();
  g_appender.Remember(xml);
  return dumped;
}

bool LogSession(const SessionRecord& record) { return LogSessionAt(record, GetLocalTime()); }

bool LogUsage(int32_t capacity, int32_t inUse) {
  return LogUsageAt(capacity, inUse, GetLocalTime());
}
