// RunServiceDispatcher on Windows: the process is handed to the Service
// Control Manager's dispatcher, which calls the service's entry point on a
// thread of its own and delivers the controls to the handler on the
// calling (main) thread. STOP sends E to the own listener, reports
// STOP_PENDING and sets the stop event; the service thread then reports
// STOPPED.
#include "service_host.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "error_text.h"
#include "scm_status_reporter_win.h"
#include "seat_service.h"

namespace quorin {

Status ScmStatusReporter::Report(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                                 uint32_t waitHint) {
  SERVICE_STATUS_HANDLE handle = handle_.load();
  if (!handle)
    return Status::Error(ERROR_INVALID_HANDLE, "No status handle of the Service Control Manager");
  std::lock_guard<std::mutex> lock(mutex_);
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = static_cast<DWORD>(state);
  status.dwControlsAccepted = state == ServiceState::StartPending ? 0 : SERVICE_ACCEPT_STOP;
  status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = exitCode;
  status.dwCheckPoint = checkPoint;
  status.dwWaitHint = waitHint;
  last_ = state;
  lastExitCode_ = exitCode;
  if (SetServiceStatus(handle, &status)) return Status::Ok();
  const DWORD error = GetLastError();
  return Status::Error(static_cast<int>(error), "SetServiceStatus failed. Error: " +
                                                    std::to_string(error) + " (" +
                                                    ErrorCodeText(static_cast<int>(error)) + ")");
}

Status ScmStatusReporter::ReportAgain() {
  ServiceState state;
  uint32_t exitCode;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state = last_;
    exitCode = lastExitCode_;
  }
  return Report(state, exitCode, 0, 0);
}

namespace {

ServiceHost* g_host = nullptr;
StatusReporter* g_reporter = nullptr;
HANDLE g_serviceEnded = nullptr;

DWORD WINAPI ServiceControl(DWORD control, DWORD, void*, void*) {
  auto* scm = dynamic_cast<ScmStatusReporter*>(g_reporter);
  switch (control) {
    case SERVICE_CONTROL_STOP:
      g_host->ServiceControlStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
    default:
      if (scm) scm->ReportAgain();
      return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMainProc(DWORD, LPSTR*) {
  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExA(kServiceName, ServiceControl, nullptr);
  if (auto* scm = dynamic_cast<ScmStatusReporter*>(g_reporter); scm && handle) scm->Attach(handle);
  // Without a handle every report fails, and the host ends at once.
  g_host->ServiceMain();
  SetEvent(g_serviceEnded);
}

}  // namespace

bool RunServiceDispatcher(SeatPool& pool, StatusReporter& reporter, int& exitCode, ServeWith with) {
  ServiceHost host(pool, reporter, with);
  g_host = &host;
  g_reporter = &reporter;
  g_serviceEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char name[sizeof kServiceName];
  lstrcpynA(name, kServiceName, sizeof name);
  SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMainProc}, {nullptr, nullptr}};
  bool dispatched = StartServiceCtrlDispatcherA(table) != 0;
  // The dispatcher returns once STOPPED is reported; the service thread's
  // last lines still follow.
  if (dispatched && g_serviceEnded) WaitForSingleObject(g_serviceEnded, 10000);
  if (g_serviceEnded) CloseHandle(g_serviceEnded);
  g_serviceEnded = nullptr;
  g_host = nullptr;
  g_reporter = nullptr;
  exitCode = host.exitCode();
  return dispatched;
}

}  // namespace quorin
