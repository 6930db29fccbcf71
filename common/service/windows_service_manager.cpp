// The Service Control Manager behind ServiceManager: the Windows
// implementation of CreatePlatformServiceManager. Every failure is a Status
// whose code is the Win32 error code and whose message is the system's text
// for it.
#include <windows.h>

#include <vector>

// windows.h names the A or W form of these calls by macro; the interface's
// operations keep their own names.
#undef CreateService
#undef OpenService
#undef StartService

#include "error_text.h"
#include "service_manager.h"

namespace quorin {

namespace {

// Wraps the thread's last Win32 error as a Status. A zero code becomes ERROR_GEN_FAILURE, so a
// failure is never reported with code 0.
Status LastError() {
  DWORD code = GetLastError();
  if (code == 0) code = ERROR_GEN_FAILURE;
  return Status::Error(static_cast<int>(code), ErrorCodeText(static_cast<int>(code)));
}

// Owns one service handle and closes it when it leaves scope, so every early return in the methods
// below releases it. Copying is deleted so that no handle is closed twice.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// Folds the SCM states into four: continue-pending counts as starting, pause-pending as stopping,
// paused as running, and anything else, stopped included, as stopped. The exit codes, checkpoint
// and wait hint are copied unchanged.
void FromScm(const SERVICE_STATUS& s, ServiceStatus& status) {
  switch (s.dwCurrentState) {
    case SERVICE_START_PENDING:
    case SERVICE_CONTINUE_PENDING:
      status.state = ServiceState::StartPending;
      break;
    case SERVICE_STOP_PENDING:
    case SERVICE_PAUSE_PENDING:
      status.state = ServiceState::StopPending;
      break;
    case SERVICE_RUNNING:
    case SERVICE_PAUSED:
      status.state = ServiceState::Running;
      break;
    default:
      status.state = ServiceState::Stopped;
      break;
  }
  status.exitCode = s.dwWin32ExitCode;
  status.serviceExitCode = s.dwServiceSpecificExitCode;
  status.checkPoint = s.dwCheckPoint;
  status.waitHint = s.dwWaitHint;
}

// Keeps one SCM connection in manager_, which Connect opens and the destructor closes. Each
// operation opens the named service with only the rights it needs and closes it before returning.
class WindowsServiceManager : public ServiceManager {
 public:
  ~WindowsServiceManager() override {
    if (manager_) CloseServiceHandle(manager_);
  }

  Status Connect() override {
    if (manager_) return Status::Ok();
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // When full access is refused, a connect-only handle still lets services be opened, within
    // each service's own access rights.
    if (!manager_) manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    return manager_ ? Status::Ok() : LastError();
  }

  Status CreateService(const ServiceRegistration& r) override {
    // The path is quoted, so that a folder with a blank in its name is not
    // taken as a program with arguments.
    std::string command = "\"" + r.executable + "\"";
    // A double-null-terminated list: the explicit \0 and the literal's own terminator end its
    // single entry, Netman, which the SCM then starts before this service.
    static const char kDependencies[] = "Netman\0";
    // The two nullptr after the command give no load order group and no tag. The last two run the
    // service as LocalSystem with no password.
    ServiceHandle service(CreateServiceA(manager_, r.name.c_str(), r.displayName.c_str(),
                                         SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                         nullptr, nullptr, kDependencies, nullptr, nullptr));
    return service ? Status::Ok() : LastError();
  }

  Status OpenService(const std::string& name) override {
    ServiceHandle service(Open(name, SERVICE_QUERY_STATUS));
    return service ? Status::Ok() : LastError();
  }

  Status ControlStop(const std::string& name) override {
    ServiceHandle service(Open(name, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) return LastError();
    SERVICE_STATUS s{};
    return ControlService(service.get(), SERVICE_CONTROL_STOP, &s) ? Status::Ok() : LastError();
  }

  Status QueryStatus(const std::string& name, ServiceStatus& status) override {
    ServiceHandle service(Open(name, SERVICE_QUERY_STATUS));
    if (!service) return LastError();
    SERVICE_STATUS s{};
    if (!QueryServiceStatus(service.get(), &s)) return LastError();
    FromScm(s, status);
    return Status::Ok();
  }

  Status DeleteService(const std::string& name) override {
    ServiceHandle service(Open(name, DELETE));
    if (!service) return LastError();
    // ::DeleteService only marks the service for deletion. The SCM removes it once every handle to
    // it is closed, this one included.
    return ::DeleteService(service.get()) ? Status::Ok() : LastError();
  }

  Status StartService(const std::string& name) override {
    ServiceHandle service(Open(name, SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service) return LastError();
    // No arguments are passed. The call returns once the service process is launched, not once it
    // reports running.
    return StartServiceA(service.get(), 0, nullptr) ? Status::Ok() : LastError();
  }

  Status ListActiveDependents(const std::string& name,
                              std::vector<std::string>& dependents) override {
    // Cleared first, so a failure leaves an empty list.
    dependents.clear();
    ServiceHandle service(Open(name, SERVICE_ENUMERATE_DEPENDENTS));
    if (!service) return LastError();
    DWORD needed = 0, count = 0;
    // With no buffer, the call succeeds only when there are no active dependents. Otherwise it
    // fails with ERROR_MORE_DATA and sets needed to the byte count.
    if (EnumDependentServicesA(service.get(), SERVICE_ACTIVE, nullptr, 0, &needed, &count))
      return Status::Ok();  // none
    if (GetLastError() != ERROR_MORE_DATA) return LastError();
    // The buffer holds the structs followed by the name strings they point into, so lpServiceName
    // is only read while buffer lives.
    std::vector<char> buffer(needed);
    auto* list = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
    if (!EnumDependentServicesA(service.get(), SERVICE_ACTIVE, list, needed, &needed, &count))
      return LastError();
    for (DWORD i = 0; i < count; ++i) dependents.emplace_back(list[i].lpServiceName);
    return Status::Ok();
  }

 private:
  // Without a Connect, manager_ is null. The error is set by hand so that LastError reports
  // ERROR_INVALID_HANDLE rather than a stale code.
  SC_HANDLE Open(const std::string& name, DWORD access) {
    if (!manager_) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return OpenServiceA(manager_, name.c_str(), access);
  }

  SC_HANDLE manager_ = nullptr;
};

}  // namespace

// Returned unconnected: Connect must come first, or every call that goes through Open fails with
// ERROR_INVALID_HANDLE.
std::unique_ptr<ServiceManager> CreatePlatformServiceManager() {
  return std::make_unique<WindowsServiceManager>();
}

}  // namespace quorin
