/*
 * Turns time values and dates into system-locale text. The short formats are widened to a
 * four-digit year and, for times, to seconds. FormatDateTime joins the date and time formats with
 * a space; GetDateCaption uses the date format alone.
 */
#include "date_text.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace quorin {

namespace {

// The short formats of some locales carry a two-digit year; logs span years,
// so the console always shows four.
QString WithFullYear(QString format) {
  // The check keeps an existing yyyy from becoming yyyyyyyy; otherwise each yy grows, so dd/MM/yy
  // becomes dd/MM/yyyy.
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return format;
}

QString WithSeconds(QString format) {
  // Any 's' counts as seconds already shown; otherwise each mm gains :ss, so h:mm becomes h:mm:ss.
  if (format.contains(QLatin1Char('s'))) return format;
  static const QRegularExpression minutes(QStringLiteral("mm"));
  return format.replace(minutes, QStringLiteral("mm:ss"));
}

}  // namespace

QString FormatDateTime(std::time_t t) {
  const QLocale locale = QLocale::system();
  const QDateTime dt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t));
  const QString format = WithFullYear(locale.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') +
                         WithSeconds(locale.timeFormat(QLocale::ShortFormat));
  return locale.toString(dt, format);
}

QString ShortDateFormat() { return WithFullYear(QLocale::system().dateFormat(QLocale::ShortFormat)); }

QString GetDateCaption(int year, int month, int day) {
  return QLocale::system().toString(QDate(year, month, day), ShortDateFormat());
}

}  // namespace quorin
