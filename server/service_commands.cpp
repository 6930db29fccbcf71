/*
 * Carries out the service commands through a ServiceManager and reports on the console. Install
 * checks the located executable and connects to the manager. It then creates the default settings
 * and log folders, and registers the service even when those defaults failed. Remove stops a
 * running service, printing a dot for each poll, and then deletes it whether or not the stop
 * succeeded. Start opens the service, starts it, reads its status, and waits while it is
 * start-pending.
 */
#include "service_commands.h"


#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "error_text.h"
#include "install_defaults.h"
#include "service_control.h"

namespace quorin {

namespace {
// The time between status polls while a removed service stops.
constexpr uint32_t kStopPollMs = 5000;
// The ErrorText limit including a terminator, so a text holds at most 255 characters.
constexpr size_t kErrorTextBuffer = 256;

// "<display name> <done>." when `result` is ok, else "<step> failed -
// <reason>"; true when ok.
bool PrintOutcome(std::ostream& out, const Status& result, const char* step, const char* done) {
  if (result.ok())
    PrintConsole(out, "%s %s.\n", kDisplayName, done);
  else
    PrintConsole(out, "%s failed - %s\n", step, ErrorText(result).c_str());
  return result.ok();
}

// Connects to the service manager; false, with the line that says why, when
// it cannot be reached.
bool Connected(ServiceManager& manager, std::ostream& out) {
  Status error = manager.Connect();
  if (!error.ok()) PrintConsole(out, "OpenSCManager failed - %s\n", ErrorText(error).c_str());
  return error.ok();
}

}  // namespace

std::string ErrorText(const Status& error) {
  std::string message = error.message();
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  char code[32];
  std::snprintf(code, sizeof code, " (0x%x)", static_cast<unsigned>(error.code()));
  // For code 5, the suffix " (0x5)" is 6 characters, which leaves 256-1-6 = 249 characters for the
  // message; a longer message is cut to 249 characters.
  size_t room = kErrorTextBuffer - 1 - std::strlen(code);
  if (message.size() > room) message.resize(room);
  return message + code;
}

void ReportError(std::ostream& out, const char* what, uint32_t code) {
  PrintConsole(out, "%s failed:\n", what);
  PrintConsole(out, "    error code = %lu\n", static_cast<unsigned long>(code));
  PrintConsole(out, "    message    = %s\n", ErrorCodeText(static_cast<int>(code)).c_str());
}

bool InstallService(ServiceManager& manager, std::ostream& out, const std::string& executable,
                    const Status& located) {
  if (!located.ok() || executable.empty()) {
    // An empty executable with an ok status is reported as ENOENT.
    const Status why = located.ok() ? Status::Error(ENOENT, std::strerror(ENOENT)) : located;
    PrintConsole(out, "Unable to install %s - %s\n", kDisplayName, ErrorText(why).c_str());
    return false;
  }
  if (!Connected(manager, out)) return false;
  Status defaults = CreateDefaultSettings();
  // The log folders are created only after the settings were created.
  if (defaults.ok()) defaults = CreateLogFolders();
  bool ok = defaults.ok();
  if (!defaults.ok()) PrintConsole(out, "%s\n", ErrorText(defaults).c_str());
  // The service is registered even when the defaults failed; the result is false when either step
  // failed.
  const bool created =
      PrintOutcome(out, manager.CreateService({kServiceName, kDisplayName, executable, ""}),
                   "CreateService", "installed");
  return created && ok;
}

bool RemoveService(ServiceManager& manager, Waiter& waiter, std::ostream& out) {
  if (!Connected(manager, out)) return false;
  Status error = manager.OpenService(kServiceName);
  if (!error.ok()) {
    PrintConsole(out, "OpenService failed - %s\n", ErrorText(error).c_str());
    return false;
  }
  bool ok = true;
  // A stop control that is refused (for example, when the service is not running) skips the wait
  // and goes straight to deletion.
  if (manager.ControlStop(kServiceName).ok()) {
    PrintConsole(out, "Stopping %s.", kDisplayName);
    ServiceStatus status;
    status.state = ServiceState::StopPending;  // what the accepted control left
    // Waited for as long as it stops, with a dot for every poll.
    StopWait wait;
    wait.startTick = waiter.Tick();
    // The limit is the largest tick count, so the wait ends only when the service leaves the
    // stopping state or the wait itself ends it.
    wait.limitMs = UINT32_MAX;
    wait.untilStopped = false;
    wait.pollMs = kStopPollMs;
    wait.stillStopping = [&out] { PrintConsole(out, "."); };
    WaitWhileStopping(manager, waiter, kServiceName, status, wait);
    if (status.state == ServiceState::Stopped)
      PrintConsole(out, "\n%s stopped.\n", kDisplayName);
    else
      PrintConsole(out, "\n%s failed to stop.\n", kDisplayName), ok = false;
  }
  // Deletion is tried even when the service failed to stop.
  const bool deleted =
      PrintOutcome(out, manager.DeleteService(kServiceName), "DeleteService", "removed");
  return deleted && ok;
}

bool StartInstalledService(ServiceManager& manager, Waiter& waiter, std::ostream& out) {
  // Failures in this command are reported as the three-line ReportError block rather than as an
  // ErrorText line.
  Status error = manager.Connect();
  if (!error.ok()) {
    ReportError(out, "OpenSCManager()", error.code());
    return false;
  }
  // A first look with lesser rights; its failure does not stop the command.
  error = manager.OpenService(kServiceName);
  if (!error.ok()) ReportError(out, "OpenService()", error.code());
  // Only this second open decides whether the command goes on.
  error = manager.OpenService(kServiceName);
  if (!error.ok()) {
    ReportError(out, "OpenService()", error.code());
    return false;
  }
  error = manager.StartService(kServiceName);
  if (!error.ok()) {
    ReportError(out, "StartService()", error.code());
    return false;
  }
  PrintConsole(out, "Service start pending.\n");
  ServiceStatus status;
  // The state read here is where the wait starts from.
  error = manager.QueryStatus(kServiceName, status);
  if (!error.ok()) {
    ReportError(out, "QueryServiceStatus()", error.code());
    return false;
  }
  // A query that fails while waiting ends the wait; the state read last
  // tells the outcome.
  WaitWhileStartPending(manager, waiter, status);
  if (status.state == ServiceState::Running) {
    PrintConsole(out, "StartService SUCCESS.\n");
    return true;
  }
  // Any state other than Running means the start did not succeed.
  PrintNotStarted(out, status);
  return false;
}

}  // namespace quorin
