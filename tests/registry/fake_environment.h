// A RegistryEnvironment that records every call and lets a test set the
// clocks and the idle-time-out value.
#pragma once

#include <sstream>
#include <utility>
#include <vector>

#include "session_registry.h"

namespace quorin {

// Keeps each logged session and usage sample in a vector for the tests to inspect. Both clocks
// read the same tick field.
class FakeEnvironment : public RegistryEnvironment {
 public:
  Status LogSession(const SessionRecord& r) override {
    sessions.push_back(r);
    return Status::Ok();
  }
  Status LogUsage(int32_t capacity, int32_t inUse) override {
    usage.emplace_back(capacity, inUse);
    return Status::Ok();
  }
  int32_t ReadIdleTimeout() override { return idle; }
  uint32_t Tick() override { return tick; }
  int64_t MonotonicNow() override { return tick; }
  SystemTime Now() override { return now; }
  std::ostream& Console() override { return console; }

  // Advances both clocks by `ms`.
  void Advance(uint32_t ms) {
    tick += ms;
    // Only the minute of the wall clock moves, by whole minutes of ms, wrapping at 60 without
    // carrying into the hour. Advance(90000) adds one minute.
    now.minute = static_cast<uint16_t>((now.minute + ms / 60000) % 60);
  }
  static SystemTime At(int hour, int minute) {
    SystemTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.dayOfWeek = 2;
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    return t;
  }

  std::vector<SessionRecord> sessions;
  std::vector<std::pair<int32_t, int32_t>> usage;
  int32_t idle = 60;
  // The tick starts at 1000, and the wall clock at 14:07 on a fixed date.
  uint32_t tick = 1000;
  SystemTime now = At(14, 7);
  std::ostringstream console;
};

}  // namespace quorin
