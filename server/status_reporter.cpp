#include "status_reporter.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

#include "status_text.h"

bool SystemdStatusReporter::Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                                   uint32_t waitHint) {
  // sd_notify gives 0 when there is no socket to report to: that is a failure
  // here, since a service always has one.
  return sd_notify(0, FormatNotifyMessage(state, checkPoint, waitHint).c_str()) > 0;
}

bool StartedByServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket && *socket;
}
