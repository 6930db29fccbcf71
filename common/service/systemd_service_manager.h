// ServiceManager on systemd, reached over the system bus with sd-bus
// (sd_bus_open_system follows $DBUS_SYSTEM_BUS_ADDRESS). A service is a unit
// "<name>.service" (a name with a unit type, as dependents are listed, is
// taken as it is) whose file -install writes into GetUnitDir(); its state is
// the unit's ActiveState, its start progress the status text it notifies.
#pragma once

#include "service_manager.h"

struct sd_bus;

namespace quorin {

class SystemdServiceManager : public ServiceManager {
 public:
  SystemdServiceManager() = default;
  ~SystemdServiceManager() override;
  SystemdServiceManager(const SystemdServiceManager&) = delete;
  SystemdServiceManager& operator=(const SystemdServiceManager&) = delete;

  Status Connect() override;
  Status CreateService(const ServiceRegistration& registration) override;
  Status OpenService(const std::string& name) override;
  Status ControlStop(const std::string& name) override;
  Status QueryStatus(const std::string& name, ServiceStatus& status) override;
  Status DeleteService(const std::string& name) override;
  Status StartService(const std::string& name) override;
  Status ListActiveDependents(const std::string& name,
                              std::vector<std::string>& dependents) override;

 private:
  Status LoadUnit(const std::string& name, std::string& path);
  Status GetUnitString(const std::string& path, const char* iface, const char* property,
                       std::string& value);
  // The type of the job queued on the unit ("start", "stop", ...); false
  // when there is none.
  bool GetJobType(const std::string& unitPath, std::string& jobType);
  Status CallUnitJob(const char* method, const std::string& name);
  Status Reload();

  sd_bus* bus_ = nullptr;
};

// Maps a unit's ActiveState onto the service states.
ServiceState StateFromActiveState(const std::string& activeState);

}  // namespace quorin
