// A service manager in memory for the console's tests: one service whose
// state the test sets, and what a start or a stop leaves it in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service_manager.h"

struct FakeService {
  bool reachable = true;
  bool installed = true;
  int state = 1;            // 1 stopped .. 4 running
  int afterStart = 4;       // state a start leaves
  int afterStop = 1;        // state a stop leaves
  std::string refuseStart;  // non-empty: the start is refused with this text
  std::string refuseStop;
  int starts = 0, stops = 0, queries = 0;
  std::function<void()> onQuery;  // runs at each status query
};

class FakeServiceManager : public ServiceManager {
 public:
  explicit FakeServiceManager(FakeService& service) : s_(service) {}
  bool Connect(ServiceError& error) override {
    return s_.reachable || Fail(error, 111, "Cannot reach the system bus: Connection refused");
  }
  bool CreateService(const ServiceRegistration&, ServiceError& error) override {
    return Fail(error, 1, "not here");
  }
  bool OpenService(const std::string&, ServiceError& error) override {
    return s_.installed || Fail(error, 2, "Unit QuorinSeatWarden.service not found.");
  }
  bool ControlStop(const std::string&, ServiceError& error) override {
    ++s_.stops;
    if (!s_.refuseStop.empty()) return Fail(error, 13, s_.refuseStop);
    s_.state = s_.afterStop;
    return true;
  }
  bool QueryStatus(const std::string&, ServiceStatus& status, ServiceError& error) override {
    ++s_.queries;
    if (s_.onQuery) s_.onQuery();
    if (!s_.installed) return Fail(error, 2, "Unit QuorinSeatWarden.service not found.");
    status = {};
    status.state = static_cast<ServiceState>(s_.state);
    return true;
  }
  bool DeleteService(const std::string&, ServiceError& error) override { return Fail(error, 1, "not here"); }
  bool StartService(const std::string&, ServiceError& error) override {
    ++s_.starts;
    if (!s_.refuseStart.empty()) return Fail(error, 13, s_.refuseStart);
    s_.state = s_.afterStart;
    return true;
  }
  bool ListActiveDependents(const std::string&, std::vector<std::string>& dependents, ServiceError&) override {
    dependents.clear();
    return true;
  }

 private:
  static bool Fail(ServiceError& error, uint32_t code, const std::string& text) {
    error = {code, text};
    return false;
  }
  FakeService& s_;
};
