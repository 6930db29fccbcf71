/*
 * Turns one day's logged sessions into list rows, walking them from last to first. Each row copies
 * the address and times, keeps the user part of the identification, and words the end reason
 * through EndTypeText.
 */
#include "day_log_rows.h"

#include <cstdio>

#include "user_listing.h"

namespace quorin {

QString EndTypeText(int reason) {
  // Masking drops everything above the low byte, so a reason of 256 reads as 0 and shows "Closed".
  const unsigned code = static_cast<unsigned>(reason) & 0xFFu;
  switch (code) {
    case 0:
      return QStringLiteral("Closed");
    case 1:
      return QStringLiteral("Time out");
    case 2:
      return QStringLiteral("Terminated");
    case 3:
      return QStringLiteral("Failed");
    default:
      return QString(QChar(static_cast<char16_t>(code)));
  }
}

bool ParseDayName(const QString& name, int& year, int& month, int& day) {
  const QByteArray text = name.toLatin1();
  // sscanf reads the Latin-1 bytes; a name such as Log_2_5, with two numbers, yields false.
  return std::sscanf(text.constData(), "Log_%d_%d_%d", &year, &month, &day) == 3;
}

std::vector<DayLogRow> BuildDayLogRows(const std::vector<Session>& sessions) {
  std::vector<DayLogRow> rows;
  rows.reserve(sessions.size());
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    DayLogRow row;
    row.address = QString::fromStdString(it->address);
    row.user = UserPart(QString::fromStdString(it->user));
    row.start = it->start;
    row.end = it->end;
    row.endType = EndTypeText(it->reason);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quorin
