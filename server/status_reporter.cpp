#include "status_reporter.h"

#include <cstdlib>

#include "service_notify.h"
#include "status_text.h"
#include "system_time.h"

namespace quorin {

Status SystemdStatusReporter::Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                                     uint32_t waitHint) {
  return NotifyServiceManager(FormatNotifyMessage(state, checkPoint, waitHint));
}

void SystemdStatusReporter::Heartbeat(const std::string& seatStatus) {
  const uint64_t now = static_cast<uint64_t>(MonotonicMs());
  // At most one message a second, whatever the load: a busy server changes
  // its seat count far more often than anyone reads it.
  if (!seatStatus.empty()) pendingStatus_ = seatStatus;
  if (now - lastWatchdogMs_ < 1000) return;
  lastWatchdogMs_ = now;
  std::string message;
  if (ServiceWatchdogEnabled()) message = "WATCHDOG=1";
  if (!pendingStatus_.empty()) {
    if (!message.empty()) message += '\n';
    message += "STATUS=" + pendingStatus_;
    pendingStatus_.clear();
  }
  if (!message.empty()) NotifyServiceManager(message);
}

bool StartedByServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket && *socket;
}

}  // namespace quorin
