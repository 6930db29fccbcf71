// The platform's clocks, shared by both programs: one monotonic clock
// (MonotonicClock, read in milliseconds as MonotonicMs, and GetTickCount, its
// low 32 bits) and one wall clock (WallClockMs, and GetLocalTime, its
// calendar form). Everything that
// reads the time reads it here; the seat server's logic reads it only
// through its RegistryEnvironment.
//
// SystemTime keeps the field order of the calendar time that the logs and the
// listing print (year, month, day of week, day, hour, minute, second, ms).
// GetTickCount is a 32-bit millisecond counter that wraps after ~49.7 days;
// the session registry's idle arithmetic is written for that wrap.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace quorin {

struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1..12
  uint16_t dayOfWeek = 0;  // 0 = Sunday .. 6 = Saturday
  uint16_t day = 0;        // 1..31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// Milliseconds since 1970 now (CLOCK_REALTIME).
int64_t WallClockMs();

// Local calendar time now, from WallClockMs.
SystemTime GetLocalTime();

// Local calendar time of a time value (seconds since 1970).
SystemTime ToLocalSystemTime(std::time_t t);

// Seconds since 1970 of a local calendar time (dayOfWeek ignored; the system
// decides on daylight saving).
std::time_t FromLocalSystemTime(const SystemTime& st);

// CLOCK_MONOTONIC as a std::chrono clock, for durations finer than a
// millisecond (how long a request or a turn took): never goes back.
struct MonotonicClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

// MonotonicClock in milliseconds: never goes back, and never wraps.
int64_t MonotonicMs();

// MonotonicMs truncated to 32 bits (wraps after ~49.7 days).
uint32_t GetTickCount();

}  // namespace quorin
