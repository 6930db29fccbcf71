// Where the running service reports its state: the platform's service
// manager. On systemd the reports are sd_notify messages (status_text.h).
#pragma once

#include <cstdint>

#include "service_manager.h"

class StatusReporter {
 public:
  virtual ~StatusReporter() = default;
  // True when the report reached the service manager.
  virtual bool Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                      uint32_t waitHint) = 0;
};

class SystemdStatusReporter : public StatusReporter {
 public:
  bool Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
              uint32_t waitHint) override;
};

// True when the service manager started this process and listens for its
// reports (systemd hands it $NOTIFY_SOCKET).
bool StartedByServiceManager();
