// The day element names of the current month's session logs, listed under
// "Logs <For Current Month>".
#pragma once

#include <QStringList>
#include <ctime>
#include <string>
#include <vector>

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

// Collects the day element names of every session log of that month in the
// log folder (files in name order, elements in document order, each name
// once). Files that cannot be loaded are skipped; a missing folder gives
// nothing. Returns the number of names in `list`.
int ListMonthLogDays(QStringList& list, LogMonth month);
int ListMonthLogDays(QStringList& list);
