// The real SeatWarden run from a console: what it prints, what it leaves in
// the diagnostic log, which firewall commands it runs, and the service
// commands against a stand-in for systemd's manager.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "test_support.h"

namespace {

const std::string kUsage =
    "QuorinSeatWarden -install          to install the service\n"
    "QuorinSeatWarden -remove           to remove the service\n"
    "QuorinSeatWarden -debug <params>   to run as a console app for debugging\n"
    "\nStartServiceCtrlDispatcher being called.\n"
    "This may take several seconds.  Please wait.\n";
const std::string kNoFirewall = "netsh : no firewall tool found\n";
const std::string kNoFirewallLine =
    "Firewall: neither firewall-cmd nor ufw was found; no rule added for TCP port 41583.";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestDirectories(dir_);
    mkdir((dir_ / "bin").c_str(), 0755);
  }
  // The program with only the test's own tools on its PATH, not started by
  // a service manager.
  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), SEATWARDEN_BINARY);
    return RunProgram(args, {{"PATH", dir_ / "bin"}, {"NOTIFY_SOCKET", ""}});
  }
  TempDir dir_;
};

TEST_F(ProgramTest, WithoutAServiceManagerTheDispatcherFails) {
  struct Case {
    std::vector<std::string> args;
    std::string action;
  };
  for (const Case& c : {Case{{}, ""}, Case{{"seats"}, ""},
                        Case{{"/bogus", "-install"}, "action : /bogus\n\n"}}) {
    SCOPED_TRACE(c.action);
    unlink((dir_ / "QuorinSeatWardenLog.txt").c_str());
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kNoFirewall + c.action + kUsage);
    EXPECT_EQ(ReadDiagTexts(dir_), (std::vector<std::string>{
                                       kNoFirewallLine, "StartServiceCtrlDispatcher failed.",
                                       "end"}));
  }
}

// Stub firewall tools record their arguments; firewall-cmd's --new-service
// answers with the exit code the case asks for.
TEST_F(ProgramTest, FirewallRuleOnEveryStart) {
  struct Case {
    const char* tools;  // which stubs are on PATH
    int newServiceExit;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"firewall-cmd ufw", 0,
       {"firewall-cmd --permanent --new-service=QuorinSeatWarden",
        "firewall-cmd --permanent --service=QuorinSeatWarden --add-port=41583/tcp",
        "firewall-cmd --permanent --add-service=QuorinSeatWarden", "firewall-cmd --reload",
        "firewall-cmd --add-service=QuorinSeatWarden"}},
      {"firewall-cmd", 1,  // the service exists already: no reload
       {"firewall-cmd --permanent --new-service=QuorinSeatWarden",
        "firewall-cmd --permanent --service=QuorinSeatWarden --add-port=41583/tcp",
        "firewall-cmd --permanent --add-service=QuorinSeatWarden",
        "firewall-cmd --add-service=QuorinSeatWarden"}},
      {"ufw", 0, {"ufw allow proto tcp to any port 41583 comment QuorinSeatWarden"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tools);
    std::string record = dir_ / "firewall.log";
    unlink(record.c_str());
    unlink((dir_ / "bin/firewall-cmd").c_str());
    unlink((dir_ / "bin/ufw").c_str());
    unlink((dir_ / "QuorinSeatWardenLog.txt").c_str());
    for (const char* tool : {"firewall-cmd", "ufw"}) {
      if (std::string(c.tools).find(tool) == std::string::npos) continue;
      WriteFile(dir_ / (std::string("bin/") + tool),
                std::string("#!/bin/sh\necho \"") + tool + " $*\" >> '" + record +
                    "'\ncase \"$2\" in --new-service=*) exit " +
                    std::to_string(c.newServiceExit) + ";; esac\nexit 0\n",
                true);
    }
    ProgramResult r = Run({"-remove"});  // the rule comes first even here
    EXPECT_EQ(r.exitCode, 0);
    std::string expected = "netsh : \n";
    for (const auto& cmd : c.commands) expected += cmd + " \n";
    EXPECT_EQ(r.output.substr(0, expected.size()), expected);
    std::vector<std::string> recorded;
    std::istringstream in(ReadFile(record));
    for (std::string line; std::getline(in, line);) recorded.push_back(line);
    EXPECT_EQ(recorded, c.commands);
    EXPECT_EQ(ReadDiagTexts(dir_).front(), "-remove");
  }
}

TEST_F(ProgramTest, InstallStartRemoveThroughTheServiceManager) {
  PrivateSystemd systemd(dir_);
  ASSERT_TRUE(systemd.ready());
  const std::string name = "Quorin Network Licence Server";

  ProgramResult install = Run({"-install"});
  EXPECT_EQ(install.output, kNoFirewall + "action : -install\n\n" + name + " installed.\n");
  EXPECT_NE(ReadFile(dir_ / "units/QuorinSeatWarden.service")
                .find(std::string("ExecStart=") + SEATWARDEN_BINARY + "\n"),
            std::string::npos);
  EXPECT_TRUE(FileExists(dir_ / "config/security.conf"));
  EXPECT_TRUE(FileExists(dir_ / "Logs"));

  ProgramResult start = Run({"/START"});
  EXPECT_EQ(start.output, kNoFirewall +
                              "action : /START\n\nService start pending.\nStartService SUCCESS.\n");

  systemd.SetUnitState("inactive", "");
  ProgramResult remove = Run({"-Remove"});
  EXPECT_EQ(remove.output, kNoFirewall + "action : -Remove\n\n" + name + " removed.\n");
  EXPECT_FALSE(FileExists(dir_ / "units/QuorinSeatWarden.service"));

  for (const ProgramResult* r : {&install, &start, &remove}) EXPECT_EQ(r->exitCode, 0);
  EXPECT_EQ(ReadDiagTexts(dir_),
            (std::vector<std::string>{kNoFirewallLine, "-install", kNoFirewallLine, "/START",
                                      kNoFirewallLine, "-Remove"}));
  EXPECT_EQ(systemd.ManagerCalls(),
            (std::vector<std::string>{"EnableUnitFiles QuorinSeatWarden.service false true",
                                      "Reload", "StartUnit QuorinSeatWarden.service replace",
                                      "DisableUnitFiles QuorinSeatWarden.service false",
                                      "Reload"}));
}

}  // namespace
