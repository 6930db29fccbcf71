// Messages from a running service to the service manager that started it
// (on systemd: sd_notify over $NOTIFY_SOCKET).
#pragma once

#include <string>

#include "status.h"

namespace quorin {

// Sends `message` ("READY=1", "STATUS=...", several lines at once). A
// failure when there is no service manager to send it to, too.
Status NotifyServiceManager(const std::string& message);

// True when the service manager watches this process and expects
// "WATCHDOG=1" from it.
bool ServiceWatchdogEnabled();

}  // namespace quorin
