#include "status_reporter.h"

#include <systemd/sd-daemon.h>

#include <time.h>

#include <cstdlib>

#include "status_text.h"

namespace quorin {

bool SystemdStatusReporter::Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                                   uint32_t waitHint) {
  // sd_notify gives 0 when there is no socket to report to: that is a failure
  // here, since a service always has one.
  return sd_notify(0, FormatNotifyMessage(state, checkPoint, waitHint).c_str()) > 0;
}

void SystemdStatusReporter::Heartbeat(const std::string& seatStatus) {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t now = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  // At most one message a second, whatever the load: a busy server changes
  // its seat count far more often than anyone reads it.
  if (!seatStatus.empty()) pendingStatus_ = seatStatus;
  if (now - lastWatchdogMs_ < 1000) return;
  lastWatchdogMs_ = now;
  std::string message;
  if (sd_watchdog_enabled(0, nullptr) > 0) message = "WATCHDOG=1";
  if (!pendingStatus_.empty()) {
    if (!message.empty()) message += '\n';
    message += "STATUS=" + pendingStatus_;
    pendingStatus_.clear();
  }
  if (!message.empty()) sd_notify(0, message.c_str());
}

bool StartedByServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket && *socket;
}

}  // namespace quorin
