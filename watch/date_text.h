// Times and dates as the console shows them.
#pragma once

#include <QString>
#include <ctime>

namespace quorin {

// A time value as the user's default date-and-time text (short date with a
// four-digit year, time with seconds) in the system locale.
QString FormatDateTime(std::time_t t);

// The system locale's short date format, always with a four-digit year.
QString ShortDateFormat();

// The date as text in the user's default locale, date part only.
QString GetDateCaption(int year, int month, int day);

}  // namespace quorin
