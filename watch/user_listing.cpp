#include "user_listing.h"

#include <QStringList>

#include "date_text.h"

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
  if (listing.isEmpty()) return rows;
  const QStringList fields = listing.split(QLatin1Char(';'));
  for (int k = 0; k < fields.size(); ++k) {
    const QString& field = fields[k];
    switch (k % 5) {
      case 0:
        rows.push_back(UserRow{});
        rows.back().address = field;
        break;
      case 1:
        rows.back().user = UserPart(field);
        break;
      case 2:
        rows.back().instances = field;
        break;
      case 3:
        rows.back().status = StatusText(field);
        break;
      case 4:
        rows.back().start = ParseTimeText(field);
        rows.back().hasStart = true;
        break;
    }
  }
  return rows;
}
