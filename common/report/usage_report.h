// The usage report: for a list of workstation addresses and a range of
// times, how long each address held a seat, how often it asked for one and
// how often it was refused, read from the daily session logs.
//
// This is the computation only; the console's report view and seatctl's
// report command show and export its result. Every function reads the log
// folder itself, file by file, keeping nothing between calls, and is safe to
// run on a worker thread (it touches no shared state). A progress callback,
// when given, is called once before the first file and after every file with
// (files done, files to read); returning false stops the work, which then
// reports Cancelled and leaves its output empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "log_entries.h"
#include "status.h"

namespace quorin {

// One row of the report: one address.
struct UsageData {
  std::string address;   // as the last matching session wrote it
  std::string userName;  // the last matching session's user text after its first '|'
  int64_t usage = 0;     // seconds held, summed over the sessions that were not refused
  int32_t attempts = 0;  // sessions counted
  int32_t failures = 0;  // of which refused for want of a free seat
};

struct UsageReport {
  std::vector<UsageData> rows;  // in the order of the users asked for
  int64_t totalAttempts = 0;
  int64_t totalFailures = 0;
  size_t filesRead = 0;      // session logs parsed
  size_t filesSkipped = 0;   // session logs that could not be read or parsed
};

// The outcome of a reading of the logs: a Status, which fails only when the
// progress callback stopped the work (ECANCELED). Two outcomes compare equal
// when their codes do.
class ReportStatus : public Status {
 public:
  ReportStatus(Status status) : Status(std::move(status)) {}
  static const ReportStatus Ok;
  static const ReportStatus Cancelled;
  friend bool operator==(const ReportStatus& a, const ReportStatus& b) { return a.code() == b.code(); }
};

using ReportProgress = std::function<bool(size_t done, size_t total)>;

// Whether a report from `from` to `to` reads the session log `fileName`
// (with or without its folder): a "SeatWardenLogYYYYMMDD.xml" dated from
// `from` on, as a log holds the sessions that ended on its date.
bool ReportReadsLog(const std::string& fileName, std::time_t from, std::time_t to);

// The report's counting, for callers that read the logs themselves: Add
// every session of every log ReportReadsLog names, in log order, then
// Finish. ComputeUsageReport does the same from the files.
class UsageReportBuilder {
 public:
  UsageReportBuilder(const std::vector<std::string>& users, std::time_t from, std::time_t to);
  ~UsageReportBuilder();
  UsageReportBuilder(const UsageReportBuilder&) = delete;
  UsageReportBuilder& operator=(const UsageReportBuilder&) = delete;

  void Add(const Session& session);
  // The rows and totals; the file counts of `out` are left as they are.
  void Finish(UsageReport& out);

 private:
  friend ReportStatus ComputeUsageReport(const std::string&, const std::vector<std::string>&, std::time_t,
                                         std::time_t, UsageReport&, const ReportProgress&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The session logs of `folder` (which ends in '/'): every
// "SeatWardenLogYYYYMMDD.xml", sorted by name, which is by date.
std::vector<std::string> ListSessionLogs(const std::string& folder);

// Builds the report of `users` (each compared with a session's address as
// whole text, case ignored) over the sessions that started between `from`
// and `to`, both included. A session counts wherever it was logged: the logs
// dated from `from` on are read, those dated after `to` only when they hold
// a day of sessions that started by then. A user without any such session
// gets no row; an empty `users` gives an empty report. Logs that cannot be
// read are skipped and counted.
ReportStatus ComputeUsageReport(const std::string& folder, const std::vector<std::string>& users,
                                std::time_t from, std::time_t to, UsageReport& out,
                                const ReportProgress& progress = {});

// Every address that occurs in any session log (with `refusedOnly`, every
// address that was ever refused a seat), once each, compared without regard
// to case, in the order of SortUserList.
ReportStatus CollectLogAddresses(const std::string& folder, bool refusedOnly,
                                 std::vector<std::string>& out, const ReportProgress& progress = {});

// The order of the console's user list: as text with case ignored (ASCII),
// then byte by byte. Duplicates stay.
void SortUserList(std::vector<std::string>& users);

// The addresses of a Q listing, trimmed of blanks, in listing order; no
// duplicate check, and an empty listing gives one empty entry.
std::vector<std::string> ListingAddresses(const std::string& listing);

}  // namespace quorin
