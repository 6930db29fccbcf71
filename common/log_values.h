// The texts of the values inside the daily logs: times of sessions
// ("%d:%d:%d:%d:%d:%d", year to minute with the day of the week fourth),
// times of usage samples ("%d:%d") and the lenient decimal reading that the
// console applies to every number it reads back.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "system_time.h"

namespace quorin {

// "year:month:day:dayOfWeek:hour:minute", unpadded; seconds are not kept.
std::string FormatSessionTime(const SystemTime& t);

// "hour:minute", unpadded (9:05 is "9:5").
std::string FormatUsageTime(int hour, int minute);

// Optional leading blanks and sign, then digits; the first other character
// ends the number, no digits give 0. Saturates instead of overflowing.
int32_t ParseLeadingInt(std::string_view text);

// Local time of a session time text. Pieces are split at ':' and read with
// ParseLeadingInt; missing ones count as 0, extra ones and the day of the
// week are ignored.
std::time_t ParseSessionTime(std::string_view text);

// The six fields of a session time text, split as ParseSessionTime splits them.
void SplitSessionTime(std::string_view text, int32_t parts[6]);

// The local calendar time named by six session time fields (the fourth, the
// day of the week, is ignored).
SystemTime SessionTimeFields(const int32_t parts[6]);

}  // namespace quorin
