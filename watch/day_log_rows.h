// A day of the session log turned into the rows of the day log list.
#pragma once

#include <QString>
#include <ctime>
#include <vector>

#include "log_entries.h"

namespace quorin {

struct DayLogRow {
  QString address;  // column 0
  QString user;     // column 1: identification text after its first '|'
  std::time_t start = 0;
  std::time_t end = 0;
  QString endType;  // column 4
};

// "Closed", "Time out", "Terminated", "Failed" for reasons 0 to 3 (low 8
// bits); any other value is the single character of that 8-bit code (a
// missing reason, -1, gives 255).
QString EndTypeText(int reason);

// Year, month and day of a day element name "Log_%d_%d_%d"; false when the
// name does not hold three numbers.
bool ParseDayName(const QString& name, int& year, int& month, int& day);

// Rows for the sessions in document order, newest (last logged) first.
std::vector<DayLogRow> BuildDayLogRows(const std::vector<Session>& sessions);

}  // namespace quorin
