// One day's usage as the usage graph shows it: the seat capacity the day's
// usage log recorded and the day's samples.
#pragma once

#include <vector>

#include "log_entries.h"

namespace quorin {

class LogReader;

struct UsageDay {
  int year = 0;
  int month = 0;
  int day = 0;
  // False when the day has no usage log, or it could not be read.
  bool found = false;
  // The file's Licences value; 0 when it is missing, empty or not a number.
  int capacity = 0;
  // The samples of the day element, in file order; empty when the element
  // is missing.
  std::vector<Usage> samples;
};

// Reads GetUsageLogName(year, month, day) and its day element
// "Usage_YYYY_MM_DD" through `logs`.
UsageDay ReadUsageDay(LogReader& logs, int year, int month, int day);

}  // namespace quorin
