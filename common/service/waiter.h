// Waiter: time as the service waiting loops see it. The loops ask it for a
// tick and sleep through it, so tests pass time without waiting and a
// desktop caller can keep its window painted while it waits.
#pragma once

#include <cstdint>

namespace quorin {

class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual uint32_t Tick() = 0;  // ms, wraps around
  virtual void Sleep(uint32_t ms) = 0;
};

// The platform's tick (GetTickCount) and nanosleep.
class SystemWaiter : public Waiter {
 public:
  uint32_t Tick() override;
  void Sleep(uint32_t ms) override;
};

}  // namespace quorin
