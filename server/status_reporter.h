// Where the running service reports its state: the platform's service
// manager. On systemd the reports are sd_notify messages (status_text.h).
#pragma once

#include <cstdint>
#include <string>

#include "service_manager.h"

namespace quorin {

class StatusReporter {
 public:
  virtual ~StatusReporter() = default;
  // Ok when the report reached the service manager.
  virtual Status Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                        uint32_t waitHint) = 0;
  // A sign of life from the serving loop while running (the watchdog), with
  // the seat status text when it changed ("" when it did not).
  virtual void Heartbeat(const std::string& seatStatus) {}
};

class SystemdStatusReporter : public StatusReporter {
 public:
  Status Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                uint32_t waitHint) override;
  // At most once a second: WATCHDOG=1 (when systemd watches the service)
  // and STATUS= with the latest changed seat text.
  void Heartbeat(const std::string& seatStatus) override;

 private:
  uint64_t lastWatchdogMs_ = 0;
  std::string pendingStatus_;
};

// True when the service manager started this process and listens for its
// reports (systemd hands it $NOTIFY_SOCKET).
bool StartedByServiceManager();

}  // namespace quorin
