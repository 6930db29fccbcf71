// The Service Control Manager takes its reports through SetServiceStatus
// (scm_status_reporter_win.h); there is no notification channel besides it and
// no watchdog.
#include "service_notify.h"

#include <cerrno>

namespace quorin {

Status NotifyServiceManager(const std::string&) {
  return Status::Error(ENOTSUP, "No service manager notification channel on Windows");
}

bool ServiceWatchdogEnabled() { return false; }

}  // namespace quorin
