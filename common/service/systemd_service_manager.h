// ServiceManager on systemd, reached over the system bus with sd-bus
// (sd_bus_open_system follows $DBUS_SYSTEM_BUS_ADDRESS). A service is a unit
// "<name>.service" (a name with a unit type, as dependents are listed, is
// taken as it is) whose file -install writes into GetUnitDir(); its state is
// the unit's ActiveState, its start progress the status text it notifies.
#pragma once

#include "service_manager.h"

struct sd_bus;

class SystemdServiceManager : public ServiceManager {
 public:
  SystemdServiceManager() = default;
  ~SystemdServiceManager() override;
  SystemdServiceManager(const SystemdServiceManager&) = delete;
  SystemdServiceManager& operator=(const SystemdServiceManager&) = delete;

  bool Connect(ServiceError& error) override;
  bool CreateService(const ServiceRegistration& registration, ServiceError& error) override;
  bool OpenService(const std::string& name, ServiceError& error) override;
  bool ControlStop(const std::string& name, ServiceError& error) override;
  bool QueryStatus(const std::string& name, ServiceStatus& status, ServiceError& error) override;
  bool DeleteService(const std::string& name, ServiceError& error) override;
  bool StartService(const std::string& name, ServiceError& error) override;
  bool ListActiveDependents(const std::string& name, std::vector<std::string>& dependents,
                            ServiceError& error) override;

 private:
  bool LoadUnit(const std::string& name, std::string& path, ServiceError& error);
  bool GetUnitString(const std::string& path, const char* iface, const char* property,
                     std::string& value, ServiceError& error);
  // The type of the job queued on the unit ("start", "stop", ...); false
  // when there is none.
  bool GetJobType(const std::string& unitPath, std::string& jobType);
  bool CallUnitJob(const char* method, const std::string& name, ServiceError& error);
  bool Reload(ServiceError& error);

  sd_bus* bus_ = nullptr;
};

// Maps a unit's ActiveState onto the service states.
ServiceState StateFromActiveState(const std::string& activeState);
