#include "status_reporter.h"

#include <systemd/sd-daemon.h>

#include <time.h>

#include <cstdlib>

#include "status_text.h"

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
  std::string message;
  if (now - lastWatchdogMs_ >= 1000) {
    message = "WATCHDOG=1";
    lastWatchdogMs_ = now;
  }
  if (!seatStatus.empty()) {
    if (!message.empty()) message += '\n';
    message += "STATUS=" + seatStatus;
  }
  if (!message.empty()) sd_notify(0, message.c_str());
}

bool StartedByServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket && *socket;
}
