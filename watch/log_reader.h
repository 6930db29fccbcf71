// The console's way to the daily log files.
//
// CSplitDoc reads every log through one LogReader; tests give the document a
// fake that holds its files in memory. Files are named without their folder
// (GetSessionLogName, GetUsageLogName). Reading never changes a file, and a
// file the server is rewriting at that moment simply reads as unreadable.
#pragma once

#include <string>
#include <vector>

#include "log_entries.h"
#include "usage_report.h"

namespace quorin {

// One day element of a session log with its sessions in document order.
struct SessionLogDay {
  std::string name;
  std::vector<Session> sessions;
};

// What the usage graph reads of a usage log: the text of Licences and the
// samples of one day element.
struct UsageLogDay {
  std::string licences;  // empty when the file has no Licences
  bool hasDay = false;   // whether the day element exists
  std::vector<Usage> samples;
};

class LogReader {
 public:
  virtual ~LogReader() = default;

  // Names of the files of the log folder that match the wildcard `pattern`
  // ("SeatWardenLog202401*.xml"), in name order; nothing when the folder is
  // missing.
  virtual std::vector<std::string> ListFiles(const std::string& pattern) = 0;

  // The day elements of the session log `fileName` in document order, each
  // name once, with their sessions. False, and no days, when the file cannot
  // be read.
  virtual bool ReadSessionLog(const std::string& fileName, std::vector<SessionLogDay>& days) = 0;

  // The Licences text of the usage log `fileName` and the samples of its day
  // element `dayName`. False, and nothing read, when the file cannot be read.
  virtual bool ReadUsageLog(const std::string& fileName, const std::string& dayName, UsageLogDay& usage) = 0;

  // The usage report over the session logs, and every address of the logs
  // (with `refusedOnly`, every address ever refused), as usage_report.h
  // defines them. May run on a worker thread while the caller waits; these
  // forms read through ListFiles and ReadSessionLog.
  virtual ReportStatus ComputeReport(const std::vector<std::string>& users, std::time_t from, std::time_t to,
                                     UsageReport& out, const ReportProgress& progress);
  virtual ReportStatus CollectAddresses(bool refusedOnly, std::vector<std::string>& out,
                                        const ReportProgress& progress);
};

// The log folder of GetLogFolder, read with CXMLSettings.
class FolderLogReader final : public LogReader {
 public:
  std::vector<std::string> ListFiles(const std::string& pattern) override;
  bool ReadSessionLog(const std::string& fileName, std::vector<SessionLogDay>& days) override;
  bool ReadUsageLog(const std::string& fileName, const std::string& dayName, UsageLogDay& usage) override;
  // Straight from the files, each read once.
  ReportStatus ComputeReport(const std::vector<std::string>& users, std::time_t from, std::time_t to,
                             UsageReport& out, const ReportProgress& progress) override;
  ReportStatus CollectAddresses(bool refusedOnly, std::vector<std::string>& out,
                                const ReportProgress& progress) override;
};

}  // namespace quorin
