// The console's service operations against a stand-in for systemd's manager
// on a private bus. Time is fake: it passes only when the operations sleep,
// and a test moves the units along at chosen moments.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "fake_waiter.h"
#include "service_control.h"
#include "systemd_service_manager.h"
#include "test_support.h"

namespace quorin {

namespace {

// Wraps during the longer waits.
constexpr uint32_t kStartTick = 0xFFFFC000u;

// Keeps, in their order, the recorded calls that begin with `prefix`; `rfind(prefix, 0)` can match
// only at position 0, so it works as a starts-with test.
std::vector<std::string> Only(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestDirectories(dir_);
    // The unit file is there for every test; MissingServiceIsReportedByEveryOperation deletes it
    // to reach the not-found paths.
    WriteFile(dir_ / "units/QuorinSeatWarden.service", "[Service]\n");
    systemd_ = std::make_unique<PrivateSystemd>(dir_);
    ASSERT_TRUE(systemd_->ready()) << "systemd stand-in did not come up";
  }

  // Each call builds a new manager, clears the console text, records in ok_ whether the status was
  // ok, and returns the text ServiceOpText gives for it. For example, a stop returns "Success",
  // while a start that succeeded returns "".
  std::string Run(ServiceOp op) {
    SystemdServiceManager manager;
    out_.str("");
    const Status outcome = RunServiceOp(manager, waiter_, op, out_);
    ok_ = outcome.ok();
    return ServiceOpText(op, outcome);
  }
  // The numbers follow StateFollowsTheUnit: 1 stopped, 2 start pending, 3 stop pending, 4 running,
  // and 0 when the unit is not found.
  int State() {
    SystemdServiceManager manager;
    return ServiceStateNumber(QueryServiceState(manager));
  }
  std::vector<std::string> Stops() { return Only(systemd_->ManagerCalls(), "StopUnit "); }
  std::vector<std::string> Starts() { return Only(systemd_->ManagerCalls(), "StartUnit "); }
  // Adds a loaded unit in `state` that requires ours.
  void AddDependent(const std::string& unit, const std::string& state) {
    WriteFile(dir_ / ("units/" + unit), "[Unit]\n");
    systemd_->SetStateOf(unit, state);
  }

  TempDir dir_;
  std::unique_ptr<PrivateSystemd> systemd_;
  // 0xFFFFC000 is 16384 ms before the 32-bit tick wraps, so waits longer than that cross the wrap.
  FakeWaiter waiter_{kStartTick};
  std::ostringstream out_;
  bool ok_ = false;  // what the last Run returned
};

TEST_F(ServiceControlTest, StateFollowsTheUnit) {
  struct Case {
    const char* active;
    const char* job;
    int state;
  };
  // A queued start job makes an inactive unit start pending, and a stop job makes an active one
  // stop pending; failed counts as stopped and reloading as running.
  for (const Case& c : {Case{"inactive", "", 1}, Case{"failed", "", 1},
                        Case{"activating", "", 2}, Case{"inactive", "start", 2},
                        Case{"deactivating", "", 3}, Case{"active", "stop", 3},
                        Case{"active", "", 4}, Case{"reloading", "", 4}}) {
    systemd_->SetUnitState(c.active, "");
    systemd_->SetUnitJob(c.job);
    EXPECT_EQ(State(), c.state) << c.active << " " << c.job;
  }
}

TEST(ServiceControlNoBus, StateIsZeroAndTheOperationSaysWhy) {
  TempDir dir;
  UseTestDirectories(dir);
  FakeWaiter waiter{kStartTick};
  SystemdServiceManager manager;
  EXPECT_EQ(QueryServiceState(manager), std::nullopt);
  std::ostringstream out;
  SystemdServiceManager again;
  const std::string text = RunServiceOp(again, waiter, ServiceOp::Start, out).message();
  EXPECT_EQ(text.rfind("Cannot reach the system bus: ", 0), 0u) << text;
  EXPECT_EQ(out.str().rfind("OpenSCManager() failed:\n    error code = 2\n", 0), 0u) << out.str();
  EXPECT_TRUE(waiter.sleeps.empty());
}

// Stopping a stopped unit sends no StopUnit and never sleeps, yet the console still prints the
// failure block with error code 0.
TEST_F(ServiceControlTest, StopOfAStoppedServiceSendsNothing) {
  EXPECT_EQ(Run(ServiceOp::Stop), "Success");
  EXPECT_EQ(out_.str(),
            "Service Stopped failed:\n    error code = 0\n    message    = Success\n");
  EXPECT_TRUE(Stops().empty());
  EXPECT_TRUE(waiter_.sleeps.empty());
}

// The unit is already deactivating, so no stop is sent; the op polls every 1000 ms, and the unit
// turns inactive once elapsed reaches 3000, which is after the third sleep.
TEST_F(ServiceControlTest, StopWhileStoppingWaitsWithoutAControl) {
  systemd_->SetUnitState("deactivating", "");
  waiter_.onSleep = [&] {
    if (waiter_.elapsed >= 3000) systemd_->SetUnitState("inactive", "");
  };
  EXPECT_EQ(Run(ServiceOp::Stop), "Success");
  EXPECT_EQ(waiter_.sleeps, (std::vector<uint32_t>{1000, 1000, 1000}));
  EXPECT_TRUE(Stops().empty());
  EXPECT_EQ(State(), 1);
}

TEST_F(ServiceControlTest, StopOfARunningServiceWaitsUntilItHasStopped) {
  systemd_->SetUnitState("active", "");
  // The stop call only moves the unit to deactivating; it turns inactive after 2000 ms, which
  // takes two polls.
  systemd_->ConfigureStop("deactivating");
  waiter_.onSleep = [&] {
    if (waiter_.elapsed >= 2000) systemd_->SetUnitState("inactive", "");
  };
  EXPECT_EQ(Run(ServiceOp::Stop), "Success");
  EXPECT_EQ(Stops(), (std::vector<std::string>{"StopUnit QuorinSeatWarden.service replace"}));
  EXPECT_EQ(waiter_.sleeps.size(), 2u);
}

// With nothing running, a restart skips the stop and sends only StartUnit, writing a single
// diagnostic line.
TEST_F(ServiceControlTest, RestartOfAStoppedServiceOnlyStarts) {
  EXPECT_EQ(Run(ServiceOp::Restart), "Success");
  EXPECT_TRUE(ok_);
  EXPECT_TRUE(Stops().empty());
  EXPECT_EQ(Starts(), (std::vector<std::string>{"StartUnit QuorinSeatWarden.service replace"}));
  EXPECT_EQ(State(), 4);
  EXPECT_EQ(ReadDiagTexts(dir_), (std::vector<std::string>{"Starting Quorin Service..."}));
}

// A tenth of the wait hint, within 5000..10000 ms, for as long as the check
// point keeps rising.
TEST_F(ServiceControlTest, StartPollsByTheWaitHint) {
  // A 2000 ms hint gives a tenth of 200, which is raised to 5000; a 200000 ms hint gives 20000,
  // which is capped at 10000. After sleeps 1 and 2 the check point rises to 2 and 3, and after the
  // third the unit is active, so each hint leads to exactly three sleeps.
  for (uint32_t hint : {2000u, 200000u}) {
    SCOPED_TRACE(hint);
    auto status = [hint](int checkPoint) {
      return "Start pending, check point " + std::to_string(checkPoint) + ", wait hint " +
             std::to_string(hint) + " ms";
    };
    systemd_->SetUnitState("inactive", "");
    systemd_->ConfigureStart("activating", status(1));
    // The same waiter serves both hints, so the first pass's sleeps are cleared here.
    waiter_.sleeps.clear();
    waiter_.onSleep = [&] {
      size_t n = waiter_.sleeps.size();
      if (n < 3)
        systemd_->SetUnitState("activating", status(static_cast<int>(n) + 1));
      else
        systemd_->SetUnitState("active", "Running");
    };
    EXPECT_EQ(Run(ServiceOp::Start), "") << "a start that succeeded has no text to show";
    uint32_t interval = hint == 2000 ? 5000 : 10000;
    EXPECT_EQ(waiter_.sleeps, (std::vector<uint32_t>{interval, interval, interval}));
    EXPECT_EQ(out_.str(), "Service start pending.\nStartService SUCCESS.\n");
  }
}

// With a 2000-ms hint and no higher check point after the first 5-s poll,
// the wait ends and the start has failed.
TEST_F(ServiceControlTest, StartWithoutProgressFails) {
  // The check point stays at 1, so after the first 5000 ms poll the start times out with error
  // code 1460, and the diagnostic log records each status field.
  systemd_->ConfigureStart("activating", "Start pending, check point 1, wait hint 2000 ms");
  EXPECT_EQ(Run(ServiceOp::Start), "The operation timed out.");
  EXPECT_FALSE(ok_);
  EXPECT_EQ(waiter_.sleeps, (std::vector<uint32_t>{5000}));
  EXPECT_EQ(ReadDiagTexts(dir_),
            (std::vector<std::string>{"Starting Quorin Service...", "Service not started.",
                                      "  Current State: 2", "  Exit Code: 0",
                                      "  Service Specific Exit Code: 0", "  Check Point: 1",
                                      "  Wait Hint: 2000"}));
  EXPECT_NE(out_.str().find("StartService() failed:\n    error code = 1460\n"), std::string::npos)
      << out_.str();
}

TEST_F(ServiceControlTest, StartThatEndsGivesAReason) {
  // The start job ends in failed, so the reason quotes state 1 and exit code 0 instead of a
  // timeout.
  systemd_->ConfigureStart("failed", "");
  EXPECT_EQ(Run(ServiceOp::Start), "The service did not start (state 1, exit code 0).");
}

TEST_F(ServiceControlTest, MissingServiceIsReportedByEveryOperation) {
  // With the unit file gone, every operation reports the manager's not-found text; stop and
  // restart print it as a StopService failure, and the restart never starts the unit.
  unlink((dir_ / "units/QuorinSeatWarden.service").c_str());
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(Run(ServiceOp::Start), "Unit QuorinSeatWarden.service not found.");
  EXPECT_EQ(ReadDiagTexts(dir_),
            (std::vector<std::string>{"Starting Quorin Service...", "[2] OpenService failed!"}));
  for (ServiceOp op : {ServiceOp::Stop, ServiceOp::Restart}) {
    EXPECT_EQ(Run(op), "Unit QuorinSeatWarden.service not found.");
    EXPECT_NE(out_.str().find("StopService() failed:\n    error code = 2\n"), std::string::npos);
  }
  EXPECT_TRUE(Starts().empty());
  EXPECT_TRUE(Stops().empty());
}

// The interactive-authorisation flag goes with the call, so a desktop user
// is asked; a refusal comes back with the manager's own message.
TEST_F(ServiceControlTest, RefusedAuthorisationIsReported) {
  systemd_->ConfigureStart("refuse", "");
  EXPECT_EQ(Run(ServiceOp::Start), "Access denied");
  EXPECT_EQ(ReadDiagTexts(dir_).back(), "[13] StartService failed!");
  systemd_->SetUnitState("active", "");
  systemd_->ConfigureStop("refuse");
  EXPECT_EQ(Run(ServiceOp::Stop), "Access denied");
  EXPECT_EQ(State(), 4);
  EXPECT_EQ(Run(ServiceOp::Restart), "Access denied");
  EXPECT_FALSE(ok_) << "a restart refused while the service runs on has failed";
}

TEST_F(ServiceControlTest, ActiveDependentsStopFirst) {
  AddDependent("report.service", "active");
  AddDependent("idle.service", "inactive");
  AddDependent("bound.service", "active");
  // report.service appears in both lists but is stopped only once; idle.service is inactive and
  // gets no stop. Both dependents are stopped before ours, and the restart then brings ours back
  // to running.
  systemd_->SetDependents({"report.service", "idle.service"}, {"bound.service", "report.service"});
  systemd_->SetUnitState("active", "");
  EXPECT_EQ(Run(ServiceOp::Restart), "Success");
  EXPECT_EQ(Stops(), (std::vector<std::string>{"StopUnit report.service replace",
                                               "StopUnit bound.service replace",
                                               "StopUnit QuorinSeatWarden.service replace"}));
  EXPECT_EQ(State(), 4);
}

TEST_F(ServiceControlTest, DependentThatCannotStopLeavesOursRunning) {
  AddDependent("report.service", "active");
  AddDependent("later.service", "active");
  // A stop is still sent to later.service after report.service refuses, but ours gets none and
  // stays running.
  systemd_->SetDependents({"report.service", "later.service"}, {});
  systemd_->ConfigureStopOf("report.service", "refuse");
  systemd_->SetUnitState("active", "");
  EXPECT_EQ(Run(ServiceOp::Stop), "Access denied");
  EXPECT_EQ(Stops(), (std::vector<std::string>{"StopUnit report.service replace",
                                               "StopUnit later.service replace"}));
  EXPECT_EQ(State(), 4);
}

// One limit for the whole stop: a dependent that took 25 s leaves ours 5 s,
// and the last poll comes just past the limit.
TEST_F(ServiceControlTest, TimeLimitCoversTheDependents) {
  AddDependent("report.service", "active");
  systemd_->SetDependents({"report.service"}, {});
  systemd_->ConfigureStopOf("report.service", "deactivating");
  systemd_->ConfigureStop("deactivating");
  systemd_->SetUnitState("active", "");
  waiter_.onSleep = [&] {
    // The dependent turns inactive at 25000 ms, and ours never finishes deactivating, so the
    // polling runs out the remaining time.
    if (waiter_.elapsed == 25000) systemd_->SetStateOf("report.service", "inactive");
  };
  EXPECT_EQ(Run(ServiceOp::Restart), "The operation timed out.");
  // The last poll is sized to end one ms past the limit, not a full interval beyond it.
  EXPECT_EQ(waiter_.elapsed, kStopLimitMs + 1);
  EXPECT_EQ(Stops().size(), 2u);
  EXPECT_TRUE(Starts().empty()) << "a restart whose stop failed does not start";
  EXPECT_EQ(out_.str(), "StopService() failed:\n    error code = 1460\n"
                        "    message    = The operation timed out.\n");
}

TEST(ServiceControlIntervals, StopPollKeepsToTheLimit) {
  struct Case {
    uint32_t hint, elapsed, wait;
  };
  // With no hint the poll is 1000 ms; otherwise the hint is used, but it is cut to end one ms past
  // the limit. For example, 29000 ms gone gives 1001, and at or past 30000 the poll is 1.
  for (const Case& c : {Case{0, 0, 1000}, Case{3000, 0, 3000}, Case{3000, 29000, 1001},
                        Case{3000, 30000, 1}, Case{3000, 31000, 1}, Case{90000, 0, 30001}}) {
    EXPECT_EQ(StopPollInterval(c.hint, c.elapsed, kStopLimitMs), c.wait)
        << c.hint << " " << c.elapsed;
  }
}

}  // namespace

}  // namespace quorin
