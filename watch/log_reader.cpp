/*
 * Reads the daily log files for the console. FolderLogReader lists and parses the files of the
 * configured log folder with CXMLSettings, while the LogReader base builds the usage report and
 * the address list from any ListFiles and ReadSessionLog pair. Both walks call progress once
 * before the first file and once after each file, and a false answer cancels the walk.
 */
#include "log_reader.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <strings.h>

#include <algorithm>

#include "log_names.h"
#include "xml_settings.h"

namespace quorin {

std::vector<std::string> FolderLogReader::ListFiles(const std::string& pattern) {
  const QString folder = QString::fromStdString(GetLogFolder(false));
  // An empty folder setting falls back to the working directory.
  const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  std::vector<std::string> names;
  // Only readable files match, and they come sorted by name.
  for (const QString& name :
       dir.entryList(QStringList{QString::fromStdString(pattern)}, QDir::Files | QDir::Readable, QDir::Name))
    names.push_back(name.toStdString());
  return names;
}

bool FolderLogReader::ReadSessionLog(const std::string& fileName, std::vector<SessionLogDay>& days) {
  days.clear();
  CXMLSettings xml;
  if (!xml.SetFile(GetLogFolder(false) + fileName)) return false;
  std::vector<std::string> names;
  xml.GetNodeNames(names);
  for (const std::string& name : names) {
    // A name met twice stands for the same element: its sessions count once.
    if (std::any_of(days.begin(), days.end(), [&](const SessionLogDay& d) { return d.name == name; })) continue;
    SessionLogDay day{name, {}};
    xml.ReadSessions(name, day.sessions);
    days.push_back(std::move(day));
  }
  return true;
}

bool FolderLogReader::ReadUsageLog(const std::string& fileName, const std::string& dayName, UsageLogDay& usage) {
  // The result is reset first, so a failed read leaves nothing from an earlier call.
  usage = UsageLogDay{};
  CXMLSettings xml;
  if (!xml.SetFile(GetLogFolder(false) + fileName)) return false;
  xml.GetValue("", "Licences", usage.licences, " ");
  // A missing day still counts as a successful read; only hasDay records that it is missing.
  usage.hasDay = xml.ReadUsage(dayName, usage.samples);
  return true;
}

ReportStatus LogReader::ComputeReport(const std::vector<std::string>& users, std::time_t from, std::time_t to,
                                      UsageReport& out, const ReportProgress& progress) {
  out = UsageReport();
  // With no users the report is empty and no file is touched.
  if (users.empty()) return ReportStatus::Ok;
  std::vector<std::string> files;
  for (const std::string& name : ListFiles(std::string(kSessionLogPrefix) + "*.xml"))
    if (ReportReadsLog(name, from, to)) files.push_back(name);
  UsageReportBuilder builder(users, from, to);
  // Progress sees the file total before any reading; with 3 files it gets (0,3), (1,3), (2,3) and
  // (3,3).
  if (progress && !progress(0, files.size())) return ReportStatus::Cancelled;
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<SessionLogDay> days;
    if (ReadSessionLog(files[i], days)) {
      ++out.filesRead;
      for (const SessionLogDay& day : days)
        for (const Session& s : day.sessions) builder.Add(s);
    } else {
      // An unreadable file is counted and skipped rather than failing the report.
      ++out.filesSkipped;
    }
    if (progress && !progress(i + 1, files.size())) {
      // A cancelled report is reset, so the counts made so far are not returned.
      out = UsageReport();
      return ReportStatus::Cancelled;
    }
  }
  builder.Finish(out);
  return ReportStatus::Ok;
}

ReportStatus LogReader::CollectAddresses(bool refusedOnly, std::vector<std::string>& out,
                                         const ReportProgress& progress) {
  out.clear();
  const std::vector<std::string> files = ListFiles(std::string(kSessionLogPrefix) + "*.xml");
  std::vector<std::string> found;
  if (progress && !progress(0, files.size())) return ReportStatus::Cancelled;
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<SessionLogDay> days;
    if (ReadSessionLog(files[i], days)) {
      for (const SessionLogDay& day : days)
        for (const Session& s : day.sessions) {
          // With refusedOnly, only sessions whose reason is Failed count.
          if (refusedOnly && s.reason != Failed) continue;
          bool known = std::any_of(found.begin(), found.end(), [&](const std::string& a) {
            // Addresses are compared ignoring ASCII case and the first spelling met is kept, so
            // "AB" after "ab" adds nothing.
            return a.size() == s.address.size() && strcasecmp(a.c_str(), s.address.c_str()) == 0;
          });
          if (!known) found.push_back(s.address);
        }
    }
    // A cancel here leaves out empty, because found is moved into it only at the end.
    if (progress && !progress(i + 1, files.size())) return ReportStatus::Cancelled;
  }
  SortUserList(found);
  out = std::move(found);
  return ReportStatus::Ok;
}

ReportStatus FolderLogReader::ComputeReport(const std::vector<std::string>& users, std::time_t from,
                                            std::time_t to, UsageReport& out, const ReportProgress& progress) {
  // The walk is handed whole to ComputeUsageReport, together with the log folder.
  return ComputeUsageReport(GetLogFolder(false), users, from, to, out, progress);
}

ReportStatus FolderLogReader::CollectAddresses(bool refusedOnly, std::vector<std::string>& out,
                                               const ReportProgress& progress) {
  return CollectLogAddresses(GetLogFolder(false), refusedOnly, out, progress);
}

}  // namespace quorin
