// Control of the seat server's service as the console's management panel and
// its automatic restart use it: a state query, one dispatcher for start, stop
// and restart, the start that waits for the running state and the stop that
// first stops the services depending on ours, all within one time limit.
//
// Every call connects to the service manager afresh and keeps nothing.
// Waits go through a Waiter, so the caller decides what happens while it
// waits (a desktop window keeps painting). Failures end as a Status whose
// message is the operation text for the caller to show; the start also
// leaves lines in the diagnostic log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "service_manager.h"
#include "waiter.h"

namespace quorin {

// What RunServiceOp carries out.
enum class ServiceOp : int {
  Start = 1,    // start and wait until it runs
  Stop = 2,     // stop the active dependents, then the service, and wait
  Restart = 3,  // stop, then, if the stop succeeded, start
};

// Error code of a stop that ran out of time.
inline constexpr uint32_t kErrorTimeout = 1460;
// Time limit of a whole stop, dependents included.
inline constexpr uint32_t kStopLimitMs = 30000;

// The service's state as the manager reports it; none when the manager
// cannot be reached or the service is not installed.
std::optional<ServiceState> QueryServiceState(ServiceManager& manager);

// The number the console's lines and the diagnostic log give a state (1
// stopped, 2 start pending, 3 stop pending, 4 running); 0 for none.
int ServiceStateNumber(std::optional<ServiceState> state);

// Carries out `op` on the seat server's service. Ok when every step
// succeeded; else the step that failed, with the manager's own message, or
// the system's text for the code when it gave none. Callers also query the
// state afterwards. `out` receives the console lines of OperationOutcome and
// of the start.
Status RunServiceOp(ServiceManager& manager, Waiter& waiter, ServiceOp op, std::ostream& out);

// The operation text the console shows for what RunServiceOp returned: a
// failure's message; the system's text for success after a stop or a
// restart that succeeded; none after a start that succeeded.
std::string ServiceOpText(ServiceOp op, const Status& outcome);

// Starts the service and waits while it makes progress, polling every tenth
// of its wait hint (5000 to 10000 ms); gives up once a whole wait hint passes
// without a higher check point. Ok when it runs; otherwise the failure.
Status StartServiceAndWait(ServiceManager& manager, Waiter& waiter, std::ostream& out);

// Polls the started service every StartPollInterval of its wait hint while
// it is start pending; stops once a whole wait hint passes without a higher
// check point. `status` holds the last status read (the one the start left
// on entry); the failure of a query, which ends the wait, is returned.
Status WaitWhileStartPending(ServiceManager& manager, Waiter& waiter, ServiceStatus& status);

// The console's lines for a start that did not come up: "Service not
// started." and the state, exit codes, check point and wait hint of `status`.
void PrintNotStarted(std::ostream& out, const ServiceStatus& status);

// Stops `name` (after its active dependents when `stopDependents`) and waits
// until it has stopped; `limitMs` bounds the whole operation. Ok when it is
// stopped, code kErrorTimeout when the limit ran out, else the failing
// step's status. A dependent that cannot be stopped leaves `name` running.
Status StopServiceAndWait(ServiceManager& manager, Waiter& waiter, const std::string& name,
                          bool stopDependents, uint32_t limitMs);

// How WaitWhileStopping waits.
struct StopWait {
  uint32_t startTick = 0;           // the waiter's tick when the stop began
  uint32_t limitMs = kStopLimitMs;  // bound of the whole stop, counted from startTick
  bool untilStopped = true;         // else only while it is stop pending
  uint32_t pollMs = 0;              // between two polls; 0: StopPollInterval of the wait hint
  std::function<void()> stillStopping;  // after each poll that finds it stop pending
};

// Polls `name` while it stops, as `wait` says. Ok once it has stopped (or,
// when not `untilStopped`, once it is no longer stop pending), kErrorTimeout
// past the limit, else the failure of a query. `status` holds the last
// answer; on entry, the state the caller last read.
Status WaitWhileStopping(ServiceManager& manager, Waiter& waiter, const std::string& name,
                         ServiceStatus& status, const StopWait& wait);

// `error` with the message the console shows for it (the manager's own
// message when it gave one, else the system's text for the code), after
// writing the three lines "<context> failed:", "    error code = <code>",
// "    message    = <text>" to `out`.
Status OperationOutcome(const char* context, const Status& error, std::ostream& out);

// The system's text for an error code (ErrorCodeText), and the time-out text
// for kErrorTimeout.
std::string SystemErrorText(uint32_t code);

// printf-style text to a console stream, flushed at once (lines of at most
// 1023 bytes), so progress shows while an operation waits.
void PrintConsole(std::ostream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Wait between two polls of a starting service: a tenth of its wait hint,
// at least 5000 ms and at most 10000 ms.
uint32_t StartPollInterval(uint32_t waitHint);

// Wait between two polls of a stopping service: its wait hint, at least
// 1000 ms (a stopping service may give none), and no later than just past
// the time limit.
uint32_t StopPollInterval(uint32_t waitHint, uint32_t elapsedMs, uint32_t limitMs);

}  // namespace quorin
