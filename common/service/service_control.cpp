#include "service_control.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "seat_service.h"
#include "diag_log.h"

namespace {
constexpr uint32_t kStopPollFloorMs = 1000;

void Print(std::ostream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(std::ostream& out, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out << text << std::flush;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WriteLog(text);
}

ServiceError TimedOut() { return {kErrorTimeout, SystemErrorText(kErrorTimeout)}; }

// Waits while `name` is stopping; 0 once it has stopped, kErrorTimeout past
// the limit, or the error of a failed query. `status` holds the last answer.
ServiceError WaitWhileStopping(ServiceManager& manager, Waiter& waiter, const std::string& name,
                               ServiceStatus& status, uint32_t startTick, uint32_t limitMs,
                               bool untilStopped) {
  ServiceError error;
  while (untilStopped ? status.state != ServiceState::Stopped
                      : status.state == ServiceState::StopPending) {
    waiter.Sleep(StopPollInterval(status.waitHint, waiter.Tick() - startTick, limitMs));
    if (!manager.QueryStatus(name, status, error)) return error;
    if (status.state == ServiceState::Stopped) return {};
    if (waiter.Tick() - startTick > limitMs) return TimedOut();
  }
  return {};
}

// Stops each dependent in turn; the first error is kept and returned, and a
// dependent that cannot even be opened ends the round.
ServiceError StopDependents(ServiceManager& manager, Waiter& waiter,
                            const std::vector<std::string>& dependents, uint32_t startTick,
                            uint32_t limitMs) {
  ServiceError noted;
  for (const std::string& dependent : dependents) {
    ServiceError error;
    if (!manager.OpenService(dependent, error)) {
      if (noted.code == 0) noted = error;
      break;
    }
    if (!manager.ControlStop(dependent, error)) {
      if (noted.code == 0) noted = error;
      continue;
    }
    ServiceStatus status;
    if (manager.QueryStatus(dependent, status, error))
      error = WaitWhileStopping(manager, waiter, dependent, status, startTick, limitMs, true);
    if (error.code != 0 && noted.code == 0) noted = error;
  }
  return noted;
}
}  // namespace

std::string SystemErrorText(uint32_t code) {
  if (code == kErrorTimeout) return "The operation timed out.";
  return std::strerror(static_cast<int>(code));
}

void SetOperationText(const char* context, const ServiceError& error, std::string& text,
                      std::ostream& out) {
  text = error.message.empty() ? SystemErrorText(error.code) : error.message;
  Print(out, "%s failed:\n", context);
  Print(out, "    error code = %lu\n", static_cast<unsigned long>(error.code));
  Print(out, "    message    = %s\n", text.c_str());
}

uint32_t StartPollInterval(uint32_t waitHint) {
  uint32_t wait = waitHint / 10;
  if (wait < 5000) wait = 5000;
  if (wait > 10000) wait = 10000;
  return wait;
}

uint32_t StopPollInterval(uint32_t waitHint, uint32_t elapsedMs, uint32_t limitMs) {
  uint32_t wait = waitHint < kStopPollFloorMs ? kStopPollFloorMs : waitHint;
  // One poll just past the limit decides a time-out; none later.
  uint32_t left = elapsedMs <= limitMs ? limitMs - elapsedMs + 1 : 1;
  return wait < left ? wait : left;
}

int QueryServiceState(ServiceManager& manager) {
  ServiceError error;
  ServiceStatus status;
  if (!manager.Connect(error) || !manager.OpenService(kServiceName, error) ||
      !manager.QueryStatus(kServiceName, status, error))
    return 0;
  return static_cast<int>(status.state);
}

bool StartServiceAndWait(ServiceManager& manager, Waiter& waiter, ServiceError& error,
                         std::ostream& out) {
  WriteLog("Starting Quorin Service...");
  if (!manager.OpenService(kServiceName, error)) {
    Log("[%u] OpenService failed!", error.code);
    return false;
  }
  if (!manager.StartService(kServiceName, error)) {
    Log("[%u] StartService failed!", error.code);
    return false;
  }
  Print(out, "Service start pending.\n");
  ServiceStatus status;
  if (!manager.QueryStatus(kServiceName, status, error)) {
    Log("[%u] QueryServiceStatus failed!", error.code);
    return false;
  }
  uint32_t progressTick = waiter.Tick();
  uint32_t lastCheckPoint = status.checkPoint;
  bool queryFailed = false;
  while (status.state == ServiceState::StartPending) {
    waiter.Sleep(StartPollInterval(status.waitHint));
    if (!manager.QueryStatus(kServiceName, status, error)) {
      queryFailed = true;
      break;
    }
    if (status.checkPoint > lastCheckPoint) {
      progressTick = waiter.Tick();
      lastCheckPoint = status.checkPoint;
    } else if (waiter.Tick() - progressTick > status.waitHint) {
      break;  // no progress within the wait hint
    }
  }
  if (status.state == ServiceState::Running) {
    Print(out, "StartService SUCCESS.\n");
    error = {};
    return true;
  }
  const int state = static_cast<int>(status.state);
  Print(out, "\nService not started. \n");
  Print(out, "  Current State: %d\n", state);
  Print(out, "  Exit Code: %d\n", static_cast<int>(status.exitCode));
  Print(out, "  Service Specific Exit Code: %d\n", static_cast<int>(status.serviceExitCode));
  Print(out, "  Check Point: %d\n", static_cast<int>(status.checkPoint));
  Print(out, "  Wait Hint: %d\n", static_cast<int>(status.waitHint));
  WriteLog("Service not started.");
  Log("  Current State: %d", state);
  Log("  Exit Code: %d", static_cast<int>(status.exitCode));
  Log("  Service Specific Exit Code: %d", static_cast<int>(status.serviceExitCode));
  Log("  Check Point: %d", static_cast<int>(status.checkPoint));
  Log("  Wait Hint: %d", static_cast<int>(status.waitHint));
  // The caller shows a reason, so a start that simply did not come up gets
  // one rather than the text for success.
  if (!queryFailed) {
    if (status.state == ServiceState::StartPending) {
      error = TimedOut();
    } else {
      char text[160];
      std::snprintf(text, sizeof text, "The service did not start (state %d, exit code %d).",
                    state, static_cast<int>(status.exitCode));
      error = {ESRCH, text};
    }
  }
  return false;
}

ServiceError StopServiceAndWait(ServiceManager& manager, Waiter& waiter, const std::string& name,
                                bool stopDependents, uint32_t limitMs) {
  const uint32_t startTick = waiter.Tick();
  ServiceError error;
  ServiceStatus status;
  if (!manager.QueryStatus(name, status, error)) return error;
  if (status.state == ServiceState::Stopped) return {};
  if (status.state == ServiceState::StopPending) {
    error = WaitWhileStopping(manager, waiter, name, status, startTick, limitMs, false);
    if (error.code != 0 || status.state == ServiceState::Stopped) return error;
  }
  if (stopDependents) {
    std::vector<std::string> dependents;
    if (!manager.ListActiveDependents(name, dependents, error)) return error;
    error = StopDependents(manager, waiter, dependents, startTick, limitMs);
    if (error.code != 0) return error;
  }
  if (!manager.ControlStop(name, error)) return error;
  if (!manager.QueryStatus(name, status, error)) return error;
  return WaitWhileStopping(manager, waiter, name, status, startTick, limitMs, true);
}

bool RunServiceOp(ServiceManager& manager, Waiter& waiter, std::string& text, ServiceOp op,
                  std::ostream& out) {
  ServiceError error;
  if (!manager.Connect(error)) {
    SetOperationText("OpenSCManager()", error, text, out);
    return false;
  }
  ServiceError openError;
  const bool opened = manager.OpenService(kServiceName, openError);
  if (!opened) SetOperationText("OpenService()", openError, text, out);

  if (op == ServiceOp::Start) {
    if (StartServiceAndWait(manager, waiter, error, out)) return true;
    SetOperationText("StartService()", error, text, out);
    return false;
  }
  // Without the service there is nothing to stop: the stop fails as its
  // first status query would.
  error = opened ? StopServiceAndWait(manager, waiter, kServiceName, true, kStopLimitMs)
                 : openError;
  if (error.code != 0) {
    SetOperationText("StopService()", error, text, out);
    return false;
  }
  SetOperationText("Service Stopped", {}, text, out);
  if (op != ServiceOp::Restart || StartServiceAndWait(manager, waiter, error, out)) return true;
  // A restart whose start fails reports why, not the stop's success.
  SetOperationText("StartService()", error, text, out);
  return false;
}
