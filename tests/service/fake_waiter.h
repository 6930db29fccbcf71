// Time for the service operations that passes only when they sleep: their
// polls cost nothing, and a test moves the units along at chosen moments.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "waiter.h"

namespace quorin {

class FakeWaiter : public Waiter {
 public:
  // The tick starts at `startTick`; a test that starts it shortly before the
  // 32-bit tick wraps waits across the wrap, as a long-running machine does.
  explicit FakeWaiter(uint32_t startTick = 0) : tick_(startTick) {}

  uint32_t Tick() override { return tick_; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    tick_ += ms;
    elapsed += ms;
    if (onSleep) onSleep();
  }

  std::vector<uint32_t> sleeps;   // each sleep in ms
  uint32_t elapsed = 0;           // all slept so far
  std::function<void()> onSleep;  // runs after each sleep

 private:
  uint32_t tick_;
};

}  // namespace quorin
