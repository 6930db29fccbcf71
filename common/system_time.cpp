/*
 * Reads the POSIX realtime and monotonic clocks and converts between seconds since 1970 and local
 * calendar fields, with localtime_r and mktime doing the time-zone work.
 */
#include "system_time.h"

#include <sys/time.h>
#include <time.h>

namespace quorin {

SystemTime ToLocalSystemTime(std::time_t t) {
  struct tm tmv {};
  localtime_r(&t, &tmv);
  SystemTime st;
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets, which FromLocalSystemTime
  // undoes in reverse.
  st.year = static_cast<uint16_t>(tmv.tm_year + 1900);
  st.month = static_cast<uint16_t>(tmv.tm_mon + 1);
  st.dayOfWeek = static_cast<uint16_t>(tmv.tm_wday);
  st.day = static_cast<uint16_t>(tmv.tm_mday);
  st.hour = static_cast<uint16_t>(tmv.tm_hour);
  st.minute = static_cast<uint16_t>(tmv.tm_min);
  st.second = static_cast<uint16_t>(tmv.tm_sec);
  return st;
}

int64_t WallClockMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Whole seconds times 1000 plus the nanoseconds divided down, e.g. 5 s and 250,000,000 ns give
  // 5250 ms.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

MonotonicClock::time_point MonotonicClock::now() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             MonotonicClock::now().time_since_epoch())
      .count();
}

SystemTime GetLocalTime() {
  const int64_t ms = WallClockMs();
  SystemTime st = ToLocalSystemTime(static_cast<std::time_t>(ms / 1000));
  // Seconds and milliseconds come from one reading, e.g. 5250 ms gives time value 5 and
  // milliseconds 250.
  st.milliseconds = static_cast<uint16_t>(ms % 1000);
  return st;
}

std::time_t FromLocalSystemTime(const SystemTime& st) {
  struct tm tmv {};
  tmv.tm_year = st.year - 1900;
  tmv.tm_mon = st.month - 1;
  tmv.tm_mday = st.day;
  tmv.tm_hour = st.hour;
  tmv.tm_min = st.minute;
  tmv.tm_sec = st.second;
  tmv.tm_isdst = -1;
  return mktime(&tmv);
}

uint32_t GetTickCount() { return static_cast<uint32_t>(MonotonicMs()); }

}  // namespace quorin
