/*
 * Resolves the log folder from the environment or build settings. Builds each day's session and
 * usage log file names and day element names from a date, with zero-padded fixed-width fields, and
 * reads a date back out of a file name.
 */
#include "log_names.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_values.h"
#include "paths.h"

namespace quorin {

std::string GetLogFolder(bool create) {
  const char* env = std::getenv("QUORIN_LOG_DIR");
  std::string folder;
  // A STATE_DIRECTORY value holding ':' lists several folders, so it is passed over for the next
  // choice.
  if (env && *env)
    folder = env;
  else if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state && !std::strchr(state, ':'))
    folder = std::string(state) + "/Logs";  // the service's StateDirectory=
  else if (*QUORIN_DEFAULT_LOG_DIR)
    folder = QUORIN_DEFAULT_LOG_DIR;
  else
    folder = GetExecutableDir() + "Logs";  // no folder fixed at build time: beside the program
  // Every branch yields a non-empty string, so back() is valid, and callers can append file names
  // directly.
  if (folder.back() != '/') folder += '/';
  if (create) CreateFolderPath(folder, 0775);  // existing is the usual case
  return folder;
}

std::string GetDateText(const SystemTime& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  return text;
}

std::string GetSessionLogName(int year, int month, int day) {
  char text[64];
  // A day of 0 or less yields a glob pattern matching the whole month.
  if (day <= 0)
    std::snprintf(text, sizeof text, "%s%04d%02d*.xml", kSessionLogPrefix, year, month);
  else
    std::snprintf(text, sizeof text, "%s%04d%02d%02d.xml", kSessionLogPrefix, year, month, day);
  return text;
}

std::string GetUsageLogName(int year, int month, int day) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%04d%02d%02d.xml", kUsageLogPrefix, year, month, day);
  return text;
}

std::time_t GetDateFromLogName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = title.rfind('.');
  // Only the text after the last dot is dropped. The date is then the final eight characters
  // whatever the prefix, split four, two and two; non-digits there read as 0 through
  // ParseLeadingInt.
  if (dot != std::string::npos) title.resize(dot);
  if (title.size() < 8) return -1;
  std::string digits = title.substr(title.size() - 8);
  SystemTime st;
  st.year = static_cast<uint16_t>(ParseLeadingInt(digits.substr(0, 4)));
  st.month = static_cast<uint16_t>(ParseLeadingInt(digits.substr(4, 2)));
  st.day = static_cast<uint16_t>(ParseLeadingInt(digits.substr(6, 2)));
  // Only year, month and day are set before the conversion.
  return FromLocalSystemTime(st);
}

static std::string DayName(const char* prefix, const SystemTime& date) {
  char text[48];
  std::snprintf(text, sizeof text, "%s_%04d_%02d_%02d", prefix, date.year, date.month, date.day);
  return text;
}

std::string GetSessionDayName(const SystemTime& date) { return DayName("Log", date); }
std::string GetUsageDayName(const SystemTime& date) { return DayName("Usage", date); }

}  // namespace quorin
