#include "usage_day.h"

#include <cstdio>
#include <string>

#include "graph_geometry.h"
#include "log_names.h"
#include "log_reader.h"

namespace quorin {

UsageDay ReadUsageDay(LogReader& logs, int year, int month, int day) {
  UsageDay result;
  result.year = year;
  result.month = month;
  result.day = day;
  char name[48];
  std::snprintf(name, sizeof name, "Usage_%04d_%02d_%02d", year, month, day);
  UsageLogDay file;
  if (!logs.ReadUsageLog(GetUsageLogName(year, month, day), name, file)) return result;
  result.found = true;
  // A value that is no number leaves the capacity unknown: the graph then
  // draws no scale rather than one borrowed from another day.
  if (const auto capacity = ScanDecimal(file.licences)) result.capacity = *capacity;
  result.samples = std::move(file.samples);
  return result;
}

}  // namespace quorin
