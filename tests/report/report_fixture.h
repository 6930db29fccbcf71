// Session logs written for report tests: a day file is a list of sessions,
// each put under the day element of its start date, in the form the seat
// server saves.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "usage_report.h"

namespace quorin {

struct LoggedSession {
  std::string address;
  std::string user;
  std::string start;  // "YYYY-MM-DD HH:MM", local time
  std::string end;
  int reason = 0;
};

// The XML text of a session log holding `sessions`.
std::string SessionLogXml(const std::vector<LoggedSession>& sessions);

// Writes SeatWardenLog<date>.xml (date "YYYYMMDD") into `folder`.
void WriteSessionLog(const std::string& folder, const std::string& date,
                     const std::vector<LoggedSession>& sessions);

// Local time of "YYYY-MM-DD HH:MM[:SS]".
long LocalTime(const std::string& text);

// The report of `users` as the document reader sees the session logs of
// `folder` (dated up to `to`): every element of every day element read as a
// Session record and counted by UsageReportBuilder; `all` and `failed` get
// the user lists of the same records, as CollectLogAddresses orders them.
UsageReport DocumentReport(const std::string& folder, const std::vector<std::string>& users, std::time_t from,
                           std::time_t to, std::vector<std::string>* all, std::vector<std::string>* failed);

// Rows, totals and file counts of a report as one text, for comparisons.
std::string DescribeReport(const UsageReport& report);

}  // namespace quorin
