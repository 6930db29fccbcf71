// Session logs written for report tests: a day file is a list of sessions,
// each put under the day element of its start date, in the form the seat
// server saves.
#pragma once

#include <string>
#include <vector>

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

}  // namespace quorin
