// Where the running service reports its state on Windows: SetServiceStatus
// with the status handle that the service's control handler was registered
// under (service_dispatcher_win.cpp).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

#include "status_reporter.h"

namespace quorin {

class ScmStatusReporter : public StatusReporter {
 public:
  // The handle of the registered control handler; reports before it fail.
  void Attach(SERVICE_STATUS_HANDLE handle) { handle_.store(handle); }
  // A fresh SERVICE_STATUS each time: own process; controls accepted none
  // while the start is pending, else STOP; an exit code other than 0 is
  // reported as a service-specific one.
  Status Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                uint32_t waitHint) override;
  // The last state reported, again (the answer to INTERROGATE).
  Status ReportAgain();

 private:
  std::atomic<SERVICE_STATUS_HANDLE> handle_{nullptr};
  std::mutex mutex_;
  ServiceState last_ = ServiceState::StartPending;
  uint32_t lastExitCode_ = 0;
};

}  // namespace quorin
