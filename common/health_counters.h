// Counts of failures met anywhere in the seat server, for its monitoring
// endpoint: each is raised where the failure is met (and told in the
// diagnostic log) and read by any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorin {

struct HealthCounters {
  // A flush of the day logs that failed (tried again later).
  std::atomic<uint64_t> dayLogFlushFailures{0};
  // Log entries or registry-journal batches that could not be written.
  std::atomic<uint64_t> logWriteFailures{0};
  // Diagnostic lines held back by the minute's ration.
  std::atomic<uint64_t> diagnosticLinesHeldBack{0};
};

// The process's one set.
HealthCounters& Health();

}  // namespace quorin
