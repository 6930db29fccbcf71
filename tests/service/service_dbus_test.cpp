// -install, -remove and -start against a stand-in for systemd's manager on a
// private bus, with time faked so that the 5-second polls cost nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>

#include "default_settings.h"
#include "fake_waiter.h"
#include "idle_timeout.h"
#include "seat_capacity.h"
#include "service_commands.h"
#include "systemd_service_manager.h"
#include "test_support.h"

namespace quorin {

namespace {

// Wraps during the first 5-second poll.
constexpr uint32_t kStartTick = 0xFFFFF000u;

// Display name that every console message, and the unit's Description line, are expected to carry.
const char kName[] = "Quorin Network Licence Server";

class ServiceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestDirectories(dir_);
    systemd_ = std::make_unique<PrivateSystemd>(dir_);
    ASSERT_TRUE(systemd_->ready()) << "systemd stand-in did not come up";
  }
  // Shuts the bus down and restores the absent-socket address while dir_ still exists.
  void TearDown() override { systemd_.reset(); }

  // located is the outcome of looking up the program's own path. Ok together with a non-empty exe
  // is the normal case.
  std::string Install(const std::string& exe = "/opt/quorin/SeatWarden",
                      const Status& located = Status::Ok()) {
    SystemdServiceManager manager;
    std::ostringstream out;
    InstallService(manager, out, exe, located);
    return out.str();
  }
  // Remove and Start share waiter_, so its recorded sleeps build up across calls unless cleared.
  std::string Remove() {
    SystemdServiceManager manager;
    std::ostringstream out;
    RemoveService(manager, waiter_, out);
    return out.str();
  }
  std::string Start() {
    SystemdServiceManager manager;
    std::ostringstream out;
    StartInstalledService(manager, waiter_, out);
    return out.str();
  }

  TempDir dir_;
  std::unique_ptr<PrivateSystemd> systemd_;
  // onSleep runs after the sleep is recorded, so sleeps.size() already counts the current wait: 1
  // on the first call.
  FakeWaiter waiter_{kStartTick};
};

// Install writes the unit file, enables it and reloads, writes both default settings files and
// creates Logs. The read-backs check that the defaults parse to 60 minutes and 10 seats.
TEST_F(ServiceCommandsTest, InstallWritesEnablesAndCreatesDefaults) {
  EXPECT_EQ(Install(), std::string(kName) + " installed.\n");
  std::string unit = ReadFile(dir_ / "units/QuorinSeatWarden.service");
  EXPECT_NE(unit.find("Description=Quorin Network Licence Server\n"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=/opt/quorin/SeatWarden\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  // ManagerCalls leaves out LoadUnit calls, so only the enable and the reload remain.
  EXPECT_EQ(systemd_->ManagerCalls(),
            (std::vector<std::string>{"EnableUnitFiles QuorinSeatWarden.service false true",
                                      "Reload"}));
  EXPECT_EQ(ReadFile(dir_ / "config/security.conf"), kDefaultSecurityConf);
  EXPECT_EQ(ReadFile(dir_ / "config/seatwarden.conf"), kDefaultSeatwardenConf);
  // The commented files say what the defaults say.
  uint32_t minutes = 0;
  EXPECT_EQ(ReadIdleTimeout(&minutes), 60);
  EXPECT_EQ(minutes, 60u);
  int32_t seats = 0;
  EXPECT_TRUE(ObtainSeatCapacity(nullptr, seats).ok());
  EXPECT_EQ(seats, 10);
  EXPECT_TRUE(FileExists(dir_ / "Logs"));
}

// A unit file already there makes the install refuse before any manager call and leaves the file
// alone. The settings step still runs: the existing security.conf is kept and the missing
// seatwarden.conf is written.
TEST_F(ServiceCommandsTest, InstallKeepsExistingSettingsAndRefusesASecondUnit) {
  WriteFile(dir_ / "units/QuorinSeatWarden.service", "[Unit]\n");
  mkdir((dir_ / "config").c_str(), 0755);
  WriteFile(dir_ / "config/security.conf", "IdleTimeout=30\nEnableTimeout=0\n");

  // The reason is the system error text followed by the error number in hex, here EEXIST, 17.
  EXPECT_EQ(Install(), "CreateService failed - " + (dir_ / "units/QuorinSeatWarden.service") +
                           ": File exists (0x11)\n");
  EXPECT_EQ(ReadFile(dir_ / "units/QuorinSeatWarden.service"), "[Unit]\n");
  EXPECT_EQ(ReadFile(dir_ / "config/security.conf"), "IdleTimeout=30\nEnableTimeout=0\n");
  EXPECT_EQ(ReadFile(dir_ / "config/seatwarden.conf"), kDefaultSeatwardenConf);
  EXPECT_TRUE(systemd_->ManagerCalls().empty());
}

// The reason shown is the one the lookup of the program's own path gave,
// whatever errno holds by then.
TEST_F(ServiceCommandsTest, InstallWithoutOwnPathStopsAtOnce) {
  struct Case {
    Status located;
    int errnoLater;  // what the calls between the lookup and the install left
    const char* reason;
  } cases[] = {
      {Status::Error(ENOENT, std::strerror(ENOENT)), EACCES, "No such file or directory (0x2)"},
      {Status::Error(EACCES, std::strerror(EACCES)), 0, "Permission denied (0xd)"},
      {Status::Ok(), EPERM, "No such file or directory (0x2)"},  // empty path, no reason known
  };
  // errno is set to a stale value before each install, so the expected reason proves the message
  // comes from located. The third case, Ok with an empty path, falls back to ENOENT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    errno = c.errnoLater;
    EXPECT_EQ(Install("", c.located),
              std::string("Unable to install ") + kName + " - " + c.reason + "\n");
    // The install stops before anything is written.
    EXPECT_FALSE(FileExists(dir_ / "units/QuorinSeatWarden.service"));
  }
}

// A running service: the stop is polled every 5 s, one dot per poll that
// still finds it stopping, until it has ended one way or another.
TEST_F(ServiceCommandsTest, RemoveRunningServiceStopsThenDeletes) {
  struct Case {
    const char* finalState;
    const char* verdict;
  };
  // Each pass installs again; the previous pass's Remove deleted the unit.
  for (const Case& c : {Case{"inactive", " stopped.\n"}, Case{"failed", " stopped.\n"},
                        Case{"active", " failed to stop.\n"}}) {
    SCOPED_TRACE(c.finalState);
    ASSERT_EQ(Install(), std::string(kName) + " installed.\n");
    // Marks the unit running, so Remove has to stop it. ConfigureStop keeps it deactivating after
    // StopUnit until onSleep changes it.
    systemd_->SetUnitState("active", "");
    systemd_->ConfigureStop("deactivating");
    // Clears the previous pass's sleeps, so n starts again from 1.
    waiter_.sleeps.clear();
    waiter_.onSleep = [&] {
      const size_t n = waiter_.sleeps.size();
      if (n == 2) systemd_->SetUnitState(c.finalState, "");
    };
    EXPECT_EQ(Remove(), std::string("Stopping ") + kName + "..\n" + kName + c.verdict + kName +
                            " removed.\n");
    EXPECT_EQ(waiter_.sleeps, (std::vector<uint32_t>{5000, 5000}));
    EXPECT_FALSE(FileExists(dir_ / "units/QuorinSeatWarden.service"));
  }
  // The calls build up over all three passes. Indices 2 to 4 are the first pass's stop, disable
  // and reload, after its install's enable and reload.
  std::vector<std::string> calls = systemd_->ManagerCalls();
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.begin() + 5),
            (std::vector<std::string>{"StopUnit QuorinSeatWarden.service replace",
                                      "DisableUnitFiles QuorinSeatWarden.service false",
                                      "Reload"}));
}

// A unit that is not running is not stopped: no StopUnit, no waits and no Stopping line.
TEST_F(ServiceCommandsTest, RemoveStoppedServiceDeletesSilently) {
  ASSERT_EQ(Install(), std::string(kName) + " installed.\n");
  EXPECT_EQ(Remove(), std::string(kName) + " removed.\n");
  EXPECT_TRUE(waiter_.sleeps.empty());
  EXPECT_EQ(systemd_->ManagerCalls(),
            (std::vector<std::string>{"EnableUnitFiles QuorinSeatWarden.service false true",
                                      "Reload", "DisableUnitFiles QuorinSeatWarden.service false",
                                      "Reload"}));
}

TEST_F(ServiceCommandsTest, RemoveReportsAUnitFileThatCannotBeDeleted) {
  ASSERT_EQ(Install(), std::string(kName) + " installed.\n");
  systemd_->SetUnitState("inactive", "");  // loaded while its file was there
  unlink((dir_ / "units/QuorinSeatWarden.service").c_str());  // gone behind systemd's back
  EXPECT_EQ(Remove(), "DeleteService failed - " + (dir_ / "units/QuorinSeatWarden.service") +
                          ": No such file or directory (0x2)\n");
}

// config is a regular file, so creating the folder fails with ENOTDIR, 20 (0x14). The install
// reports it and still completes.
TEST_F(ServiceCommandsTest, InstallGoesOnWhenTheSettingsCannotBeCreated) {
  WriteFile(dir_ / "config", "not a directory");
  EXPECT_EQ(Install(), "Unable to create " + (dir_ / "config") + " - Not a directory (0x14)\n" +
                           kName + " installed.\n");
}

// The refusal is shown with a decimal error code and its text, unlike the hex form used by install
// and remove.
TEST_F(ServiceCommandsTest, StartRefusedByTheManager) {
  ASSERT_EQ(Install(), std::string(kName) + " installed.\n");
  systemd_->ConfigureStart("refuse", "");
  EXPECT_EQ(Start(), "StartService() failed:\n    error code = 13\n    message    = Permission denied\n");
}

// Nothing is installed, so opening fails. The message carries the bus error's text and code 2 in
// hex.
TEST_F(ServiceCommandsTest, RemoveOfAMissingServiceSaysSo) {
  EXPECT_EQ(Remove(), "OpenService failed - Unit QuorinSeatWarden.service not found. (0x2)\n");
}

// Check points that stop growing for longer than the wait hint end the wait
// after one poll; the poll interval is a tenth of the hint within 5..10 s.
TEST_F(ServiceCommandsTest, StartWithSlowCheckPointsGivesUp) {
  ASSERT_EQ(Install(), std::string(kName) + " installed.\n");
  // A tenth of the 2000 ms hint is 200 ms, raised to the 5000 ms floor. After that one poll the
  // check point is still 1 and more than the hint has passed, so the wait ends with the last
  // status.
  systemd_->ConfigureStart("activating", "Start pending, check point 1, wait hint 2000 ms");
  EXPECT_EQ(Start(),
            "Service start pending.\n"
            "\nService not started. \n"
            "  Current State: 2\n"
            "  Exit Code: 0\n"
            "  Service Specific Exit Code: 0\n"
            "  Check Point: 1\n"
            "  Wait Hint: 2000\n");
  EXPECT_EQ(waiter_.sleeps, (std::vector<uint32_t>{5000}));
}

// A tenth of the 3000 ms hint is raised to 5000. The first two waits raise the check point to 2
// and then 3, so each poll sees progress. The third wait makes the unit active.
TEST_F(ServiceCommandsTest, StartFollowsGrowingCheckPointsUntilRunning) {
  ASSERT_EQ(Install(), std::string(kName) + " installed.\n");
  systemd_->ConfigureStart("activating", "Start pending, check point 1, wait hint 3000 ms");
  waiter_.onSleep = [&] {
    const size_t n = waiter_.sleeps.size();
    if (n < 3)
      systemd_->SetUnitState("activating", "Start pending, check point " + std::to_string(n + 1) +
                                               ", wait hint 3000 ms");
    else
      systemd_->SetUnitState("active", "Running");
  };
  EXPECT_EQ(Start(), "Service start pending.\nStartService SUCCESS.\n");
  EXPECT_EQ(waiter_.sleeps, (std::vector<uint32_t>{5000, 5000, 5000}));
  // The status polls add no recorded manager call after StartUnit.
  EXPECT_EQ(systemd_->ManagerCalls().back(), "StartUnit QuorinSeatWarden.service replace");
}

// Right after StartUnit systemd may show the unit still inactive with the
// start job queued: that is a start in progress, not a failed one.
TEST_F(ServiceCommandsTest, StartWithAQueuedJobCountsAsPending) {
  // The status text is empty, so no wait hint is given. The interval instead comes from the start
  // time-out noted below. The single wait clears the job and makes the unit active.
  ASSERT_EQ(Install(), std::string(kName) + " installed.\n");
  systemd_->ConfigureStart("inactive", "");
  systemd_->SetUnitJob("start");
  waiter_.onSleep = [&] {
    systemd_->SetUnitJob("");
    systemd_->SetUnitState("active", "Running");
  };
  EXPECT_EQ(Start(), "Service start pending.\nStartService SUCCESS.\n");
  EXPECT_EQ(waiter_.sleeps, (std::vector<uint32_t>{9000}));  // a tenth of the 90 s start time-out
}

// Both failed opens are reported in the same block form, one after the other.
TEST_F(ServiceCommandsTest, StartOfAMissingServiceReportsBothOpens) {
  const std::string open =
      "OpenService() failed:\n    error code = 2\n    message    = No such file or directory\n";
  EXPECT_EQ(Start(), open + open);
}

// A unit that is already failed right after StartUnit is reported at once with its status, without
// following check points.
TEST_F(ServiceCommandsTest, StartThatEndsAtOnceShowsTheStatus) {
  ASSERT_EQ(Install(), std::string(kName) + " installed.\n");
  systemd_->ConfigureStart("failed", "");
  EXPECT_EQ(Start(),
            "Service start pending.\n\nService not started. \n  Current State: 1\n"
            "  Exit Code: 0\n  Service Specific Exit Code: 0\n  Check Point: 0\n"
            "  Wait Hint: 0\n");
}

// Outside the fixture, the bus address points at a socket file that does not exist. Each manager
// lives in its own scope, so it is destroyed before the next command runs.
TEST(ServiceCommandsNoBus, EveryCommandReportsTheMissingManager) {
  TempDir dir;
  UseTestDirectories(dir);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "nobus")).c_str(), 1);
  FakeWaiter waiter{kStartTick};
  std::ostringstream install, remove, start;
  {
    SystemdServiceManager m;
    InstallService(m, install, "/opt/quorin/SeatWarden");
  }
  {
    SystemdServiceManager m;
    RemoveService(m, waiter, remove);
  }
  {
    SystemdServiceManager m;
    StartInstalledService(m, waiter, start);
  }
  // rfind from position 0 can only match at the start, so these are prefix checks. The system
  // error text that follows is left unchecked.
  EXPECT_EQ(install.str().rfind("OpenSCManager failed - ", 0), 0u) << install.str();
  EXPECT_EQ(remove.str().rfind("OpenSCManager failed - ", 0), 0u) << remove.str();
  EXPECT_EQ(start.str().rfind("OpenSCManager() failed:\n    error code = ", 0), 0u) << start.str();
}

}  // namespace

}  // namespace quorin
