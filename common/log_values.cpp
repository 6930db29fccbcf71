/*
 * Formats the time texts written into session and usage entries and reads them back leniently.
 * ParseSessionTime splits the text with SplitSessionTime, maps the fields with SessionTimeFields
 * and converts them through FromLocalSystemTime; every number passes through ParseLeadingInt.
 */
#include "log_values.h"

#include <cstdio>

namespace quorin {

std::string FormatSessionTime(const SystemTime& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%d:%d:%d:%d:%d:%d", t.year, t.month, t.day, t.dayOfWeek, t.hour,
                t.minute);
  return text;
}

std::string FormatUsageTime(int hour, int minute) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d", hour, minute);
  return text;
}

int32_t ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The 64-bit accumulator cannot overflow before this check. "3000000000" returns INT32_MAX;
    // "-3000000000" stops at INT32_MAX+1 and becomes INT32_MIN after negation.
    if (value > INT32_MAX) {
      value = static_cast<int64_t>(INT32_MAX) + 1;
      if (!negative) value = INT32_MAX;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void SplitSessionTime(std::string_view text, int32_t parts[6]) {
  for (int k = 0; k < 6; ++k) parts[k] = 0;
  size_t start = 0;
  // "2:7" gives {2, 7, 0, 0, 0, 0}. A trailing ':' makes an empty last piece that reads as 0, and
  // pieces past the sixth are ignored.
  for (int k = 0; k < 6 && start <= text.size(); ++k) {
    size_t colon = text.find(':', start);
    std::string_view piece =
        text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    parts[k] = ParseLeadingInt(piece);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
}

SystemTime SessionTimeFields(const int32_t parts[6]) {
  SystemTime st;
  st.year = static_cast<uint16_t>(parts[0]);
  st.month = static_cast<uint16_t>(parts[1]);
  st.day = static_cast<uint16_t>(parts[2]);
  // parts[3], the day of the week, is skipped.
  st.hour = static_cast<uint16_t>(parts[4]);
  st.minute = static_cast<uint16_t>(parts[5]);
  return st;
}

std::time_t ParseSessionTime(std::string_view text) {
  int32_t parts[6];
  SplitSessionTime(text, parts);
  return FromLocalSystemTime(SessionTimeFields(parts));
}

}  // namespace quorin
