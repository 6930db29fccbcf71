// Where the daily XML logs live and what their files and day elements are
// called.
//
// Both programs keep the logs in one folder: $QUORIN_LOG_DIR when that is set
// and not empty; else, in the service, "Logs" in the state directory systemd
// hands it ($STATE_DIRECTORY); else the folder fixed at build time
// (/var/lib/quorin/Logs for an installed system, run/Logs in the checkout for
// a developer's build, so that the server and the console of one checkout
// share it). A day's session
// log is SeatWardenLogYYYYMMDD.xml, its usage log SeatWardenUsageLogYYYYMMDD.xml;
// inside, sessions are grouped under "Log_YYYY_MM_DD" (the start date) and
// samples under "Usage_YYYY_MM_DD".
#pragma once

#include <ctime>
#include <string>

#include "system_time.h"

namespace quorin {

inline constexpr char kSessionLogPrefix[] = "SeatWardenLog";
inline constexpr char kUsageLogPrefix[] = "SeatWardenUsageLog";

// The log folder with a trailing '/'. With `create` the folder is made first
// when missing; a failure to make it is left for the write to report.
std::string GetLogFolder(bool create);

// The date as "%04d%02d%02d".
std::string GetDateText(const SystemTime& date);

// "SeatWardenLogYYYYMMDD.xml"; a day of 0 or less gives the month pattern
// "SeatWardenLogYYYYMM*.xml".
std::string GetSessionLogName(int year, int month, int day);

// "SeatWardenUsageLogYYYYMMDD.xml".
std::string GetUsageLogName(int year, int month, int day);

// Local midnight of the date in the last eight characters of the file title
// (the name without folder and extension); -1 when the title has fewer than
// eight characters.
std::time_t GetDateFromLogName(const std::string& path);

// Day element names: "Log_%04d_%02d_%02d" and "Usage_%04d_%02d_%02d".
std::string GetSessionDayName(const SystemTime& date);
std::string GetUsageDayName(const SystemTime& date);

}  // namespace quorin
