// Which month the navigation tree lists the logs of, and the merging of the
// day element names found in that month's session logs.
#pragma once

#include <QStringList>
#include <ctime>
#include <string>
#include <vector>

namespace quorin {

struct LogMonth {
  int year = 0;
  int month = 0;
};

// The month whose logs are listed: the local date's, because the daily files
// are named after the local date.
LogMonth CurrentLogMonth();

// The month of the local date at the moment `now`.
LogMonth LogMonthAt(std::time_t now);

// Appends every name not already in `list` (compared without regard to case).
void MergeDayNames(QStringList& list, const std::vector<std::string>& names);

}  // namespace quorin
