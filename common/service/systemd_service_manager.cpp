/*
 * Implements ServiceManager over systemd's D-Bus API with sd-bus. One system bus connection,
 * opened by Connect and held in bus_, serves every call, and each call keeps its error and reply
 * in a BusCall that frees them on return. Service names become unit names through UnitNameOf, and
 * units are found with the manager's LoadUnit. Their state is read from Unit and Service
 * properties: QueryStatus maps ActiveState and any queued job onto ServiceState, and takes the
 * check point and wait hint from the service's status text. Registration writes and enables the
 * unit file, and deletion disables and removes it, each followed by a Reload.
 */
#include "systemd_service_manager.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "status_text.h"
#include "unit_file.h"

namespace quorin {

namespace {
const char kDestination[] = "org.freedesktop.systemd1";
const char kManagerPath[] = "/org/freedesktop/systemd1";
const char kManagerIface[] = "org.freedesktop.systemd1.Manager";
const char kUnitIface[] = "org.freedesktop.systemd1.Unit";
const char kServiceIface[] = "org.freedesktop.systemd1.Service";
const char kJobIface[] = "org.freedesktop.systemd1.Job";

// A failed bus call: systemd's own message when it gave one.
Status FailBus(int r, const sd_bus_error& busError) {
  std::string message = sd_bus_error_is_set(&busError) && busError.message
                            ? busError.message
                            : std::strerror(-r);
  // sd-bus returns negative errno values; -r is the positive code the Status carries.
  return Status::Error(-r, message);
}

Status FailFile(int code, const std::string& path) { return Status::FromErrno(code, path); }

// RAII for the error and reply of one call.
struct BusCall {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ~BusCall() {
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
  }
};

Status WriteNewFile(const std::string& path, const std::string& text) {
  // O_EXCL makes creation fail when the file already exists; this is how CreateService refuses an
  // existing registration.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return FailFile(errno, path);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    // A write interrupted by a signal is retried. A partial write advances p and loops for the
    // rest.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      int e = errno;
      close(fd);
      // The partly written file is removed, so a later attempt is not refused by O_EXCL.
      unlink(path.c_str());
      return FailFile(e, path);
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // close can report a deferred write error, so its failure is treated like a failed write.
  if (close(fd) != 0) {
    int e = errno;
    unlink(path.c_str());
    return FailFile(e, path);
  }
  return Status::Ok();
}

// A service's unit: a name that already carries a unit type (a dependent
// as the manager lists it) is taken as it is.
std::string UnitNameOf(const std::string& name) {
  // Example: "QuorinSeatWarden" has no dot and goes through GetUnitName, while a listed name such
  // as "x.service" is used as it is.
  return name.find('.') == std::string::npos ? GetUnitName(name) : name;
}
}  // namespace

ServiceState StateFromActiveState(const std::string& activeState) {
  if (activeState == "active" || activeState == "reloading") return ServiceState::Running;
  if (activeState == "activating") return ServiceState::StartPending;
  if (activeState == "deactivating") return ServiceState::StopPending;
  // Every other ActiveState maps to Stopped, so a failed unit reads as stopped.
  return ServiceState::Stopped;  // inactive, failed, anything unknown
}

// sd_bus_flush_close_unref accepts null, so destroying a manager that never connected does
// nothing.
SystemdServiceManager::~SystemdServiceManager() { sd_bus_flush_close_unref(bus_); }

Status SystemdServiceManager::Connect() {
  // A second Connect reuses the open bus.
  if (bus_) return Status::Ok();
  int r = sd_bus_open_system(&bus_);
  if (r < 0) {
    bus_ = nullptr;
    return Status::FromErrno(-r, "Cannot reach the system bus");
  }
  // A desktop user who is not root is asked to authorise through polkit's
  // agent instead of being refused outright.
  sd_bus_set_allow_interactive_authorization(bus_, 1);
  return Status::Ok();
}

Status SystemdServiceManager::LoadUnit(const std::string& name, std::string& path) {
  BusCall call;
  // LoadUnit also gives a path for a unit that has no file; OpenService tells such units apart by
  // their LoadState.
  int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerIface, "LoadUnit",
                             &call.error, &call.reply, "s", UnitNameOf(name).c_str());
  if (r < 0) return FailBus(r, call.error);
  const char* object = nullptr;
  r = sd_bus_message_read(call.reply, "o", &object);
  if (r < 0) return Status::Error(-r, std::strerror(-r));
  // object points into the reply, so it is copied before BusCall frees the reply.
  path = object;
  return Status::Ok();
}

Status SystemdServiceManager::GetUnitString(const std::string& path, const char* iface,
                                            const char* property, std::string& value) {
  BusCall call;
  char* text = nullptr;
  int r = sd_bus_get_property_string(bus_, kDestination, path.c_str(), iface, property,
                                     &call.error, &text);
  if (r < 0) return FailBus(r, call.error);
  value = text;
  // sd_bus_get_property_string hands over a malloc'd string, freed once it has been copied.
  free(text);
  return Status::Ok();
}

bool SystemdServiceManager::GetJobType(const std::string& unitPath, std::string& jobType) {
  BusCall call;
  int r = sd_bus_get_property(bus_, kDestination, unitPath.c_str(), kUnitIface, "Job",
                              &call.error, &call.reply, "(uo)");
  if (r < 0) return false;
  uint32_t id = 0;
  const char* jobPath = nullptr;
  // Job is a pair of job id and job path; id 0 means no job is queued, and the result is false
  // then.
  if (sd_bus_message_read(call.reply, "(uo)", &id, &jobPath) < 0 || id == 0) return false;
  return GetUnitString(jobPath, kJobIface, "JobType", jobType).ok();
}

Status SystemdServiceManager::CallUnitJob(const char* method, const std::string& name) {
  BusCall call;
  int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerIface, method,
                             &call.error, &call.reply, "ss", UnitNameOf(name).c_str(),
                             "replace");
  if (r < 0) return FailBus(r, call.error);
  return Status::Ok();
}

Status SystemdServiceManager::Reload() {
  BusCall call;
  // Makes systemd read the unit files again, so a written or removed unit file takes effect.
  int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerIface, "Reload",
                             &call.error, &call.reply, "");
  if (r < 0) return FailBus(r, call.error);
  return Status::Ok();
}

Status SystemdServiceManager::CreateService(const ServiceRegistration& registration) {
  std::string text;
  // Nothing is written when the executable path cannot be put into a unit file.
  if (!FormatUnitFile(registration, text))
    return Status::Error(EINVAL, "The program path cannot be written into a unit file: " +
                                     registration.executable);
  std::string path = GetUnitPath(registration.name);
  // Fails when the unit file already exists, so an existing registration is never overwritten.
  Status written = WriteNewFile(path, text);
  if (!written.ok()) return written;

  BusCall call;
  // One unit name, runtime false, force true.
  int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerIface, "EnableUnitFiles",
                             &call.error, &call.reply, "asbb", 1,
                             GetUnitName(registration.name).c_str(), 0, 1);
  // Reload runs only after enabling succeeded; a failure of either step removes the file and
  // reloads once more.
  Status enabled = r < 0 ? FailBus(r, call.error) : Reload();
  if (!enabled.ok()) {
    // Leave nothing half-registered behind.
    unlink(path.c_str());
    Reload();
  }
  return enabled;
}

Status SystemdServiceManager::OpenService(const std::string& name) {
  std::string path, loadState;
  Status status = LoadUnit(name, path);
  if (status.ok()) status = GetUnitString(path, kUnitIface, "LoadState", loadState);
  // Only "loaded" counts as installed. Failures of LoadUnit or of the property read pass through
  // unchanged.
  if (!status.ok() || loadState == "loaded") return status;
  if (loadState == "not-found")
    return Status::Error(ENOENT, "Unit " + UnitNameOf(name) + " not found.");
  // Any other load state, such as masked, gets EINVAL with the state in its text.
  return Status::Error(EINVAL, "Unit " + UnitNameOf(name) + " is " + loadState + ".");
}

Status SystemdServiceManager::ControlStop(const std::string& name) {
  ServiceStatus status;
  Status queried = QueryStatus(name, status);
  if (!queried.ok()) return queried;
  // The state is checked first, so stopping a unit that is neither running nor starting fails with
  // ESRCH, as the interface promises.
  if (status.state != ServiceState::Running && status.state != ServiceState::StartPending)
    return Status::Error(ESRCH, "Unit " + UnitNameOf(name) + " is not active.");
  return CallUnitJob("StopUnit", name);
}

Status SystemdServiceManager::QueryStatus(const std::string& name, ServiceStatus& status) {
  std::string path, activeState, statusText;
  Status loaded = LoadUnit(name, path);
  if (loaded.ok()) loaded = GetUnitString(path, kUnitIface, "ActiveState", activeState);
  if (!loaded.ok()) return loaded;
  // Filled in a local and assigned only on success, so a failed query leaves the caller's status
  // unchanged; the start and stop waits rely on this.
  ServiceStatus s;
  s.state = StateFromActiveState(activeState);
  // A start or stop job that systemd has queued but not yet run already
  // counts as pending: right after StartUnit the unit may still be inactive.
  std::string jobType;
  if (GetJobType(path, jobType)) {
    if (jobType == "start" && s.state == ServiceState::Stopped) s.state = ServiceState::StartPending;
    if (jobType == "stop" && s.state == ServiceState::Running) s.state = ServiceState::StopPending;
  }

  // The service properties are details; a unit without them still has a state.
  BusCall call;
  int32_t exitStatus = 0;
  // A read failure leaves exitCode at 0; serviceExitCode is never set here.
  if (sd_bus_get_property_trivial(bus_, kDestination, path.c_str(), kServiceIface,
                                  "ExecMainStatus", &call.error, 'i', &exitStatus) >= 0)
    s.exitCode = static_cast<uint32_t>(exitStatus);
  const bool hasText = GetUnitString(path, kServiceIface, "StatusText", statusText).ok();
  if (hasText) s.text = statusText;
  if (s.state == ServiceState::StartPending) {
    // When the status text does not carry them, the start timeout becomes the wait hint and
    // checkPoint stays 0. Example: TimeoutStartUSec 90000000 gives 90000 ms; larger values are
    // capped at UINT32_MAX.
    bool parsed = hasText && ParseStatusText(statusText, s.checkPoint, s.waitHint);
    uint64_t timeoutUs = 0;
    BusCall timeoutCall;
    if (!parsed && sd_bus_get_property_trivial(bus_, kDestination, path.c_str(), kServiceIface,
                                               "TimeoutStartUSec", &timeoutCall.error, 't',
                                               &timeoutUs) >= 0) {
      uint64_t ms = timeoutUs / 1000;
      s.waitHint = ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
    }
  }
  status = s;
  return Status::Ok();
}

Status SystemdServiceManager::DeleteService(const std::string& name) {
  BusCall call;
  // One unit name, runtime false. The file is removed only after the unit was disabled.
  int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerIface, "DisableUnitFiles",
                             &call.error, &call.reply, "asb", 1, GetUnitName(name).c_str(), 0);
  if (r < 0) return FailBus(r, call.error);
  std::string path = GetUnitPath(name);
  if (unlink(path.c_str()) != 0) return FailFile(errno, path);
  return Reload();
}

Status SystemdServiceManager::StartService(const std::string& name) {
  return CallUnitJob("StartUnit", name);
}

Status SystemdServiceManager::ListActiveDependents(const std::string& name,
                                                   std::vector<std::string>& dependents) {
  std::string path;
  Status loaded = LoadUnit(name, path);
  if (!loaded.ok()) return loaded;
  std::vector<std::string> candidates;
  // Units that require this one or are bound to it; a name listed under both is kept once.
  for (const char* property : {"RequiredBy", "BoundBy"}) {
    BusCall call;
    char** names = nullptr;
    int r = sd_bus_get_property_strv(bus_, kDestination, path.c_str(), kUnitIface, property,
                                     &call.error, &names);
    if (r < 0) return FailBus(r, call.error);
    for (char** n = names; n && *n; ++n) {
      if (std::find(candidates.begin(), candidates.end(), *n) == candidates.end())
        candidates.push_back(*n);
      // sd-bus hands over each name and the array as malloc'd memory; both are freed once copied.
      free(*n);
    }
    free(names);
  }
  dependents.clear();
  for (const std::string& unit : candidates) {
    std::string unitPath, activeState;
    Status unitStatus = LoadUnit(unit, unitPath);
    if (unitStatus.ok()) unitStatus = GetUnitString(unitPath, kUnitIface, "ActiveState", activeState);
    // A dependent whose state cannot be read fails the whole listing, and dependents keeps the
    // names added so far.
    if (!unitStatus.ok()) return unitStatus;
    // Only "inactive" and "failed" count as stopped, so activating and deactivating dependents are
    // listed too.
    if (activeState != "inactive" && activeState != "failed") dependents.push_back(unit);
  }
  return Status::Ok();
}

std::unique_ptr<ServiceManager> CreatePlatformServiceManager() {
  return std::make_unique<SystemdServiceManager>();
}

}  // namespace quorin
