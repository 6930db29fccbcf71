/*
 * Drives the seat server's service through the ServiceManager interface. RunServiceOp connects and
 * opens the service, then dispatches to StartServiceAndWait, to StopServiceAndWait, or to both in
 * turn for a restart. Both waits poll QueryStatus and sleep through the Waiter. The start keeps
 * waiting while check points keep rising. The stop runs against one limit, counted from its first
 * tick and shared with the dependents it stops first. Failures come back as a Status, and
 * OperationOutcome prints the failing step with its code and text; the start also writes its
 * details to the diagnostic log.
 */
#include "service_control.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag_log.h"
#include "error_text.h"
#include "seat_service.h"

namespace quorin {

namespace {
// Without this floor a wait hint of 0 would give a poll interval of 0, and the stop wait would
// poll without pause.
constexpr uint32_t kStopPollFloorMs = 1000;


// The format attribute lets the compiler check the arguments against the format; lines longer than
// 511 bytes are cut.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WriteLog(text);
}

// Time-outs of the start and of the stop both use this code and SystemErrorText's fixed time-out
// text.
Status TimedOut() { return Status::Error(kErrorTimeout, SystemErrorText(kErrorTimeout)); }

// A wait within `limitMs` of `startTick`, at the pace of the wait hint.
StopWait Within(uint32_t startTick, uint32_t limitMs, bool untilStopped = true) {
  // pollMs and stillStopping keep their defaults: polls at StopPollInterval and no callback.
  StopWait wait;
  wait.startTick = startTick;
  wait.limitMs = limitMs;
  wait.untilStopped = untilStopped;
  return wait;
}

// Stops each dependent in turn; the first error is kept and returned, and a
// dependent that cannot even be opened ends the round.
Status StopDependents(ServiceManager& manager, Waiter& waiter,
                      const std::vector<std::string>& dependents, uint32_t startTick,
                      uint32_t limitMs) {
  // noted keeps only the first failure, so the caller sees the earliest cause.
  Status noted;
  for (const std::string& dependent : dependents) {
    Status error = manager.OpenService(dependent);
    if (!error.ok()) {
      if (noted.ok()) noted = error;
      // An open failure ends the loop, and the remaining dependents are left as they are.
      break;
    }
    error = manager.ControlStop(dependent);
    if (!error.ok()) {
      if (noted.ok()) noted = error;
      // A refused stop, such as one for a dependent that is no longer active, is noted, but the
      // next dependent is still tried.
      continue;
    }
    ServiceStatus status;
    // Each dependent's wait counts from the same startTick, so time spent on earlier ones shortens
    // the allowance of later ones and of the service itself.
    error = manager.QueryStatus(dependent, status);
    if (error.ok())
      error = WaitWhileStopping(manager, waiter, dependent, status, Within(startTick, limitMs));
    if (!error.ok() && noted.ok()) noted = error;
  }
  return noted;
}
}  // namespace

// kErrorTimeout is checked first, so a time-out always gets this text and never ErrorCodeText's
// text for that number.
std::string SystemErrorText(uint32_t code) {
  if (code == kErrorTimeout) return "The operation timed out.";
  return ErrorCodeText(static_cast<int>(code));
}

Status OperationOutcome(const char* context, const Status& error, std::ostream& out) {
  const uint32_t code = static_cast<uint32_t>(error.code());
  // The printed text and the returned message are the same string: the Status's own message when
  // set, else the system's text for its code.
  const std::string text = error.message().empty() ? SystemErrorText(code) : error.message();
  PrintConsole(out, "%s failed:\n", context);
  PrintConsole(out, "    error code = %lu\n", static_cast<unsigned long>(code));
  PrintConsole(out, "    message    = %s\n", text.c_str());
  // An ok input still prints the three lines, with code 0, and returns Ok; an error keeps its code
  // and now carries the printed text.
  return error.ok() ? Status::Ok() : Status::Error(error.code(), text);
}

std::string ServiceOpText(ServiceOp op, const Status& outcome) {
  if (!outcome.ok()) return outcome.message();
  return op == ServiceOp::Start ? std::string() : SystemErrorText(0);
}

uint32_t StartPollInterval(uint32_t waitHint) {
  // Example: a wait hint of 30000 ms gives 3000, raised to 5000; a hint of 200000 gives 20000, cut
  // to 10000.
  uint32_t wait = waitHint / 10;
  if (wait < 5000) wait = 5000;
  if (wait > 10000) wait = 10000;
  return wait;
}

uint32_t StopPollInterval(uint32_t waitHint, uint32_t elapsedMs, uint32_t limitMs) {
  uint32_t wait = waitHint < kStopPollFloorMs ? kStopPollFloorMs : waitHint;
  // One poll just past the limit decides a time-out; none later.
  uint32_t left = elapsedMs <= limitMs ? limitMs - elapsedMs + 1 : 1;
  // Example: limit 30000, 29500 elapsed, hint 2000: left is 501, so the sleep is 501 ms and the
  // next check finds more than 30000 elapsed. Once the limit has passed, left is 1.
  return wait < left ? wait : left;
}

Status WaitWhileStopping(ServiceManager& manager, Waiter& waiter, const std::string& name,
                         ServiceStatus& status, const StopWait& wait) {
  // With untilStopped the loop ends only through the returns inside, or at once when the state on
  // entry is Stopped. Without it, any state other than StopPending skips the wait.
  while (wait.untilStopped ? status.state != ServiceState::Stopped
                           : status.state == ServiceState::StopPending) {
    // A fixed pollMs takes precedence over the pace set by the wait hint.
    waiter.Sleep(wait.pollMs ? wait.pollMs
                             : StopPollInterval(status.waitHint, waiter.Tick() - wait.startTick,
                                                wait.limitMs));
    Status queried = manager.QueryStatus(name, status);
    if (!queried.ok()) return queried;
    // Stopped is checked before the limit, so a service that stops just as the limit passes still
    // counts as stopped.
    if (status.state == ServiceState::Stopped) return Status::Ok();
    if (waiter.Tick() - wait.startTick > wait.limitMs) return TimedOut();
    // The callback runs only within the limit and while the state is stop pending. Any other state
    // loops again without calling it.
    if (status.state == ServiceState::StopPending && wait.stillStopping) wait.stillStopping();
  }
  return Status::Ok();
}

// Any failed step, whether connect, open or query, gives none, so a missing service and an
// unreachable manager look the same.
std::optional<ServiceState> QueryServiceState(ServiceManager& manager) {
  ServiceStatus status;
  if (!manager.Connect().ok() || !manager.OpenService(kServiceName).ok() ||
      !manager.QueryStatus(kServiceName, status).ok())
    return std::nullopt;
  return status.state;
}

// Relies on ServiceState's numbering from 1 to 4; none becomes 0.
int ServiceStateNumber(std::optional<ServiceState> state) { return state ? static_cast<int>(*state) : 0; }

Status StartServiceAndWait(ServiceManager& manager, Waiter& waiter, std::ostream& out) {
  WriteLog("Starting Quorin Service...");
  Status error = manager.OpenService(kServiceName);
  if (!error.ok()) {
    Log("[%u] OpenService failed!", static_cast<unsigned>(error.code()));
    return error;
  }
  error = manager.StartService(kServiceName);
  if (!error.ok()) {
    Log("[%u] StartService failed!", static_cast<unsigned>(error.code()));
    return error;
  }
  // Printed as soon as the start request is accepted, before any waiting.
  PrintConsole(out, "Service start pending.\n");
  ServiceStatus status;
  error = manager.QueryStatus(kServiceName, status);
  if (!error.ok()) {
    Log("[%u] QueryServiceStatus failed!", static_cast<unsigned>(error.code()));
    return error;
  }
  error = WaitWhileStartPending(manager, waiter, status);
  // A query that fails during the wait leaves status at the last answer read, and its error is
  // returned unchanged at the end.
  const bool queryFailed = !error.ok();
  if (status.state == ServiceState::Running) {
    PrintConsole(out, "StartService SUCCESS.\n");
    return Status::Ok();
  }
  const int state = static_cast<int>(status.state);
  PrintNotStarted(out, status);
  WriteLog("Service not started.");
  Log("  Current State: %d", state);
  Log("  Exit Code: %d", static_cast<int>(status.exitCode));
  Log("  Service Specific Exit Code: %d", static_cast<int>(status.serviceExitCode));
  Log("  Check Point: %d", static_cast<int>(status.checkPoint));
  Log("  Wait Hint: %d", static_cast<int>(status.waitHint));
  // The caller shows a reason, so a start that simply did not come up gets
  // one rather than the text for success.
  if (!queryFailed) {
    // Still start pending here means the wait gave up after a whole wait hint without a higher
    // check point, so it is reported as a time-out.
    if (status.state == ServiceState::StartPending) {
      error = TimedOut();
    } else {
      char text[160];
      std::snprintf(text, sizeof text, "The service did not start (state %d, exit code %d).",
                    state, static_cast<int>(status.exitCode));
      // Any other state, such as Stopped after the process exited, gets ESRCH with the state and
      // the exit code in its text.
      error = Status::Error(ESRCH, text);
    }
  }
  return error;
}

Status WaitWhileStartPending(ServiceManager& manager, Waiter& waiter, ServiceStatus& status) {
  // progressTick restarts whenever the check point rises, so a start that keeps reporting progress
  // is waited for with no overall bound.
  uint32_t progressTick = waiter.Tick();
  uint32_t lastCheckPoint = status.checkPoint;
  while (status.state == ServiceState::StartPending) {
    waiter.Sleep(StartPollInterval(status.waitHint));
    Status error = manager.QueryStatus(kServiceName, status);
    if (!error.ok()) return error;
    if (status.checkPoint > lastCheckPoint) {
      progressTick = waiter.Tick();
      lastCheckPoint = status.checkPoint;
    } else if (waiter.Tick() - progressTick > status.waitHint) {
      break;  // no progress within the wait hint
    }
  }
  // Ok even when the wait gave up; the caller judges by status.state.
  return Status::Ok();
}

void PrintNotStarted(std::ostream& out, const ServiceStatus& status) {
  PrintConsole(out, "\nService not started. \n");
  PrintConsole(out, "  Current State: %d\n", static_cast<int>(status.state));
  PrintConsole(out, "  Exit Code: %d\n", static_cast<int>(status.exitCode));
  PrintConsole(out, "  Service Specific Exit Code: %d\n", static_cast<int>(status.serviceExitCode));
  PrintConsole(out, "  Check Point: %d\n", static_cast<int>(status.checkPoint));
  PrintConsole(out, "  Wait Hint: %d\n", static_cast<int>(status.waitHint));
}

Status StopServiceAndWait(ServiceManager& manager, Waiter& waiter, const std::string& name,
                          bool stopDependents, uint32_t limitMs) {
  // One start tick serves the wait for a pending stop, the dependents and the final wait, so
  // limitMs bounds all of them together.
  const uint32_t startTick = waiter.Tick();
  ServiceStatus status;
  Status error = manager.QueryStatus(name, status);
  if (!error.ok()) return error;
  if (status.state == ServiceState::Stopped) return Status::Ok();
  if (status.state == ServiceState::StopPending) {
    // A stop already under way is waited out first. If it leaves StopPending for a state other
    // than Stopped, the stop below is sent again.
    error = WaitWhileStopping(manager, waiter, name, status, Within(startTick, limitMs, false));
    if (!error.ok() || status.state == ServiceState::Stopped) return error;
  }
  if (stopDependents) {
    std::vector<std::string> dependents;
    error = manager.ListActiveDependents(name, dependents);
    if (!error.ok()) return error;
    error = StopDependents(manager, waiter, dependents, startTick, limitMs);
    if (!error.ok()) return error;
  }
  error = manager.ControlStop(name);
  if (!error.ok()) return error;
  // The status is read again after the stop control, so the wait begins from the state the control
  // produced.
  error = manager.QueryStatus(name, status);
  if (!error.ok()) return error;
  return WaitWhileStopping(manager, waiter, name, status, Within(startTick, limitMs));
}

Status RunServiceOp(ServiceManager& manager, Waiter& waiter, ServiceOp op, std::ostream& out) {
  Status error = manager.Connect();
  // A failed connect is printed and returned before anything is tried on the service.
  if (!error.ok()) return OperationOutcome("OpenSCManager()", error, out);
  const Status openError = manager.OpenService(kServiceName);
  const bool opened = openError.ok();
  // A failed open is printed but not returned yet: a start still tries and reports its own
  // failure, and a stop returns this error.
  if (!opened) OperationOutcome("OpenService()", openError, out);

  if (op == ServiceOp::Start) {
    error = StartServiceAndWait(manager, waiter, out);
    return error.ok() ? error : OperationOutcome("StartService()", error, out);
  }
  // Without the service there is nothing to stop: the stop fails as its
  // first status query would.
  error = opened ? StopServiceAndWait(manager, waiter, kServiceName, true, kStopLimitMs)
                 : openError;
  if (!error.ok()) return OperationOutcome("StopService()", error, out);
  // Prints the three-line block with code 0 for the finished stop.
  OperationOutcome("Service Stopped", Status::Ok(), out);
  if (op != ServiceOp::Restart) return Status::Ok();
  // A restart whose start fails reports why, not the stop's success.
  error = StartServiceAndWait(manager, waiter, out);
  return error.ok() ? error : OperationOutcome("StartService()", error, out);
}

void PrintConsole(std::ostream& out, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out << text << std::flush;
}

}  // namespace quorin
