#include "service_notify.h"

#include <systemd/sd-daemon.h>

#include <cerrno>

namespace quorin {

Status NotifyServiceManager(const std::string& message) {
  int sent = sd_notify(0, message.c_str());
  if (sent > 0) return Status::Ok();
  // sd_notify gives 0 when there is no socket to report to.
  if (sent == 0) return Status::Error(ENOTCONN, "No service manager to report to");
  return Status::FromErrno(-sent, "Reporting to the service manager");
}

bool ServiceWatchdogEnabled() { return sd_watchdog_enabled(0, nullptr) > 0; }

}  // namespace quorin
