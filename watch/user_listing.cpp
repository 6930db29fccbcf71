/*
 * Turns a Q listing into UserRow values in record order, copying address and count as sent,
 * cutting the name to its part after the first '|', and mapping the status code to text.
 */
#include "user_listing.h"

#include "seat_protocol.h"

namespace quorin {

QString StatusText(const QString& code) {
  const QString c = code.trimmed();
  if (c == QLatin1String("1")) return QStringLiteral("Timed Out");
  if (c == QLatin1String("2")) return QStringLiteral("Terminated");
  return QStringLiteral("Active");
}

QString UserPart(const QString& identification) {
  const auto bar = identification.indexOf(QLatin1Char('|'));
  return bar < 0 ? identification : identification.mid(bar + 1);
}

std::vector<UserRow> ParseUserListing(const QString& listing) {
  std::vector<UserRow> rows;
  for (const ListedRecord& record : ParseListing(listing.toStdString()).records) {
    UserRow row;
    row.address = QString::fromStdString(record.address);
    row.user = UserPart(QString::fromStdString(record.name));
    row.instances = QString::fromStdString(record.count);
    // A record of three fields or fewer keeps an empty status.
    if (record.fields > 3) row.status = StatusText(QString::fromStdString(record.status));
    row.start = record.StartTime();
    row.hasStart = record.HasStart();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quorin
