#include "date_text.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include "system_time.h"

namespace {

// The short formats of some locales carry a two-digit year; logs span years,
// so the console always shows four.
QString WithFullYear(QString format) {
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return format;
}

QString WithSeconds(QString format) {
  if (format.contains(QLatin1Char('s'))) return format;
  static const QRegularExpression minutes(QStringLiteral("mm"));
  return format.replace(minutes, QStringLiteral("mm:ss"));
}

}  // namespace

long ParseLeadingNumber(const QString& text) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') ||
                   text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r')))
    ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  long value = 0;
  for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
    if (value < 100000000L) value = value * 10 + (text[i].unicode() - '0');
  }
  return negative ? -value : value;
}

std::time_t ParseTimeText(const QString& text) {
  const QStringList pieces = text.split(QLatin1Char(':'));
  long v[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6 && i < pieces.size(); ++i) v[i] = ParseLeadingNumber(pieces[i]);
  SystemTime st;
  st.year = static_cast<uint16_t>(v[0]);
  st.month = static_cast<uint16_t>(v[1]);
  st.day = static_cast<uint16_t>(v[2]);
  st.hour = static_cast<uint16_t>(v[4]);
  st.minute = static_cast<uint16_t>(v[5]);
  return FromLocalSystemTime(st);
}

QString FormatDateTime(std::time_t t) {
  const QLocale locale = QLocale::system();
  const QDateTime dt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t));
  const QString format = WithFullYear(locale.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') +
                         WithSeconds(locale.timeFormat(QLocale::ShortFormat));
  return locale.toString(dt, format);
}

QString GetDateCaption(int year, int month, int day) {
  const QLocale locale = QLocale::system();
  return locale.toString(QDate(year, month, day), WithFullYear(locale.dateFormat(QLocale::ShortFormat)));
}
