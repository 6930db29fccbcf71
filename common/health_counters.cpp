/*
 * Hands out the process's one counter set, built on its first call.
 */
#include "health_counters.h"

namespace quorin {

HealthCounters& Health() {
  static HealthCounters counters;
  return counters;
}

}  // namespace quorin
