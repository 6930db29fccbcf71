// Times and dates as the console shows and reads them.
#pragma once

#include <QString>
#include <ctime>

// Reads "y:m:d:dow:h:min" (the Q listing's "%04d:%02d:%02d:%02d:%02d:%02d"
// and the session log's "%d:%d:%d:%d:%d:%d" alike): pieces split at ':' read
// as decimal numbers (leading blanks and sign, digits up to the first other
// character, 0 without digits); the first six are year, month, day, day of
// week (unused), hour and minute; missing pieces are 0, seconds are 0. The
// result is that local time as seconds since 1970.
std::time_t ParseTimeText(const QString& text);

// A time value as the user's default date-and-time text (short date with a
// four-digit year, time with seconds) in the system locale.
QString FormatDateTime(std::time_t t);

// The date as text in the user's default locale, date part only.
QString GetDateCaption(int year, int month, int day);
