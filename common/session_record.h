// One workstation's holding in the seat server's session registry, and the
// status codes that travel in the Q listing and as "Reason" in the session log.
#pragma once

#include <cstdint>
#include <string>

#include "system_time.h"

namespace quorin {

enum SessionStatus : uint8_t {
  Active = 0,
  TimedOut = 1,
  Terminated = 2,
  Failed = 3,  // only on a temporary record describing a refused acquisition
};

// Longest address (dotted IPv4) and name the registry stores.
constexpr size_t kMaxAddressLength = 15;
constexpr size_t kMaxNameLength = 271;

struct SessionRecord {
  std::string address;  // key: the workstation's own statement of its address
  int32_t count = 0;    // acquisitions held now
  uint8_t status = Active;
  uint32_t lastTick = 0;  // GetTickCount() at the last activity
  std::string name;       // "host|user" as the workstation sent it
  SystemTime startTime;
  SystemTime endTime;
};

}  // namespace quorin
