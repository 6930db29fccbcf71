/*
 * SystemWaiter takes its tick from GetTickCount in system_time.h and sleeps with nanosleep,
 * resuming the remaining time after each signal interruption.
 */
#include "waiter.h"

#include <time.h>

#include <cerrno>

#include "system_time.h"

namespace quorin {

uint32_t SystemWaiter::Tick() { return GetTickCount(); }

void SystemWaiter::Sleep(uint32_t ms) {
  struct timespec ts {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace quorin
