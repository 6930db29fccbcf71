// ServiceManager: the narrow view both programs have of the platform's service
// manager: register, open, start, stop, query and unregister one service.
// It is narrow so that another platform's manager can be added behind it;
// the systemd implementation speaks D-Bus.
//
// Every operation returns a Status: ok, or the errno-style code and the
// manager's own message; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "status.h"

namespace quorin {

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
  std::string text;       // the service's own status line ("" when none)
};

// What -install registers.
struct ServiceRegistration {
  std::string name;         // e.g. "QuorinSeatWarden"
  std::string displayName;  // the description the administrator sees
  std::string executable;   // full path, started without arguments
  // The units that ensure the firewall rule before the service starts, when
  // the system ships them (the Debian package: one for firewalld, one for
  // ufw), names separated by single blanks; empty: a privileged step of the
  // program itself before each start.
  std::string firewallUnits;
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // Reaches the service manager; every other call needs this first.
  virtual Status Connect() = 0;
  // Registers the service for start at boot; fails if it already exists.
  virtual Status CreateService(const ServiceRegistration& registration) = 0;
  // Succeeds when the service is installed.
  virtual Status OpenService(const std::string& name) = 0;
  // Sends the stop control; fails when the service refuses it (not running).
  virtual Status ControlStop(const std::string& name) = 0;
  virtual Status QueryStatus(const std::string& name, ServiceStatus& status) = 0;
  // Unregisters the service (it need not be stopped).
  virtual Status DeleteService(const std::string& name) = 0;
  virtual Status StartService(const std::string& name) = 0;
  // The services that cannot run without `name` (they require it or are
  // bound to it) and are not stopped now, by the names the other calls take.
  virtual Status ListActiveDependents(const std::string& name,
                                      std::vector<std::string>& dependents) = 0;
};

// The implementation for the platform the program runs on.
std::unique_ptr<ServiceManager> CreatePlatformServiceManager();

}  // namespace quorin
