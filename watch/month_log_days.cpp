/*
 * Finds the log month from the local calendar date of a moment, and adds day element names to a
 * list without duplicates that differ only in case.
 */
#include "month_log_days.h"

#include "system_time.h"

namespace quorin {

LogMonth LogMonthAt(std::time_t now) {
  const SystemTime local = ToLocalSystemTime(now);
  return LogMonth{local.year, local.month};
}

LogMonth CurrentLogMonth() { return LogMonthAt(static_cast<std::time_t>(WallClockMs() / 1000)); }

void MergeDayNames(QStringList& list, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    const QString name = QString::fromStdString(n);
    // The spelling already in the list wins: "log_1" is skipped when "Log_1" is there.
    if (!list.contains(name, Qt::CaseInsensitive)) list.append(name);
  }
}

}  // namespace quorin
