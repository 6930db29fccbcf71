// A service manager in memory for the console's tests: one service whose
// state the test sets, and what a start or a stop leaves it in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service_manager.h"

namespace quorin {

struct FakeService {
  bool reachable = true;
  bool installed = true;
  int state = 1;            // 1 stopped .. 4 running
  int afterStart = 4;       // state a start leaves
  int afterStop = 1;        // state a stop leaves
  std::string refuseStart;  // non-empty: the start is refused with this text
  std::string refuseStop;
  std::string text;         // the service's status line
  int starts = 0, stops = 0, queries = 0;
  std::function<void()> onQuery;  // runs at each status query
};

class FakeServiceManager : public ServiceManager {
 public:
  explicit FakeServiceManager(FakeService& service) : s_(service) {}
  Status Connect() override {
    return s_.reachable ? Status::Ok()
                        : Status::Error(111, "Cannot reach the system bus: Connection refused");
  }
  Status CreateService(const ServiceRegistration&) override { return Status::Error(1, "not here"); }
  Status OpenService(const std::string&) override {
    return s_.installed ? Status::Ok() : Status::Error(2, "Unit QuorinSeatWarden.service not found.");
  }
  Status ControlStop(const std::string&) override {
    ++s_.stops;
    if (!s_.refuseStop.empty()) return Status::Error(13, s_.refuseStop);
    s_.state = s_.afterStop;
    return Status::Ok();
  }
  Status QueryStatus(const std::string&, ServiceStatus& status) override {
    ++s_.queries;
    if (s_.onQuery) s_.onQuery();
    if (!s_.installed) return Status::Error(2, "Unit QuorinSeatWarden.service not found.");
    status = {};
    status.state = static_cast<ServiceState>(s_.state);
    status.text = s_.text;
    return Status::Ok();
  }
  Status DeleteService(const std::string&) override { return Status::Error(1, "not here"); }
  Status StartService(const std::string&) override {
    ++s_.starts;
    if (!s_.refuseStart.empty()) return Status::Error(13, s_.refuseStart);
    s_.state = s_.afterStart;
    return Status::Ok();
  }
  Status ListActiveDependents(const std::string&, std::vector<std::string>& dependents) override {
    dependents.clear();
    return Status::Ok();
  }

 private:
  FakeService& s_;
};

}  // namespace quorin
