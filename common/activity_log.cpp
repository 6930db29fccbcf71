// Each event goes in place into the day's file when the writer knows the
// file (DayLogAppender); otherwise the document is loaded, extended and saved
// whole, and the appender learns the result for the next event. Before any
// load, an insert that a crash interrupted is completed from its journal.
#include "activity_log.h"

#include <mutex>
#include <string>

#include "day_log_appender.h"
#include "diag_log.h"
#include "insert_journal.h"
#include "log_entries.h"
#include "log_names.h"
#include "xml_settings.h"

namespace {

std::mutex g_mutex;
DayLogAppender g_appender;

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

bool LogSessionAt(const SessionRecord& record, const SystemTime& now) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string path = GetLogFolder(true) + kSessionLogPrefix + GetDateText(now) + ".xml";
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
  std::string path = GetLogFolder(true) + kUsageLogPrefix + GetDateText(now) + ".xml";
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
