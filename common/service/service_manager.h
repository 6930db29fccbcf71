// ServiceManager: the narrow view both programs have of the platform's service
// manager: register, open, start, stop, query and unregister one service.
// It is narrow so that another platform's manager can be added behind it;
// the systemd implementation speaks D-Bus.
//
// Every operation reports failure through a false result and a ServiceError;
// nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Service states, numbered as the console's state query returns them (0 there
// means the state could not be learnt).
enum class ServiceState : uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

struct ServiceStatus {
  ServiceState state = ServiceState::Stopped;
  uint32_t exitCode = 0;
  uint32_t serviceExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;  // ms
};

struct ServiceError {
  uint32_t code = 0;    // an errno value
  std::string message;  // what went wrong, without a line end
};

// What -install registers.
struct ServiceRegistration {
  std::string name;         // e.g. "QuorinSeatWarden"
  std::string displayName;  // the description the administrator sees
  std::string executable;   // full path, started without arguments
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // Reaches the service manager; every other call needs this first.
  virtual bool Connect(ServiceError& error) = 0;
  // Registers the service for start at boot; fails if it already exists.
  virtual bool CreateService(const ServiceRegistration& registration, ServiceError& error) = 0;
  // Succeeds when the service is installed.
  virtual bool OpenService(const std::string& name, ServiceError& error) = 0;
  // Sends the stop control; false when the service refuses it (not running).
  virtual bool ControlStop(const std::string& name, ServiceError& error) = 0;
  virtual bool QueryStatus(const std::string& name, ServiceStatus& status, ServiceError& error) = 0;
  // Unregisters the service (it need not be stopped).
  virtual bool DeleteService(const std::string& name, ServiceError& error) = 0;
  virtual bool StartService(const std::string& name, ServiceError& error) = 0;
  // The services that cannot run without `name` (they require it or are
  // bound to it) and are not stopped now, by the names the other calls take.
  virtual bool ListActiveDependents(const std::string& name, std::vector<std::string>& dependents,
                                    ServiceError& error) = 0;
};

// The implementation for the platform the program runs on.
std::unique_ptr<ServiceManager> CreatePlatformServiceManager();
