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
#include <string>
#include <vector>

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

enum class ReportStatus { Ok, Cancelled };

using ReportProgress = std::function<bool(size_t done, size_t total)>;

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
