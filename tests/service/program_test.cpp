// The real SeatWarden run from a console: what it prints, what it leaves in
// the diagnostic log, which firewall commands its privileged start step runs,
// its exit codes, and the service commands against a stand-in for systemd's
// manager.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <sstream>

#include "install_defaults.h"
#include "test_support.h"

namespace quorin {

namespace {

const std::string kUsage =
    "QuorinSeatWarden -install          to install the service\n"
    "QuorinSeatWarden -remove           to remove the service\n"
    "QuorinSeatWarden -debug <params>   to run as a console app for debugging\n"
    "\nStartServiceCtrlDispatcher being called.\n"
    "This may take several seconds.  Please wait.\n";
const std::string kNoFirewall =
    "netsh : no firewall is active (neither firewalld runs nor ufw is active); no rule added for "
    "TCP port 41583.\n";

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
    EXPECT_EQ(r.output, c.action + kUsage);
    EXPECT_EQ(ReadDiagTexts(dir_),
              (std::vector<std::string>{"StartServiceCtrlDispatcher failed.", "end"}));
  }
}

// --help and --version only print: no log line, no firewall tool, exit 0.
TEST_F(ProgramTest, HelpAndVersionHaveNoSideEffects) {
  std::string record = dir_ / "firewall.log";
  WriteFile(dir_ / "bin/ufw", "#!/bin/sh\necho \"ufw $*\" >> '" + record + "'\n", true);
  ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.rfind("Usage: SeatWarden [-install | -remove | -start | -debug [SEATS]]\n", 0),
            0u)
      << help.output;
  ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "SeatWarden " QUORIN_VERSION_TEXT "\n");
  EXPECT_FALSE(FileExists(dir_ / "QuorinSeatWardenLog.txt"));
  EXPECT_FALSE(FileExists(record));
}

// Failed service commands keep their texts and end with exit code 1.
TEST_F(ProgramTest, FailedCommandsExitWithOne) {
  // No service manager to reach.
  for (const char* option : {"-start", "-remove"}) {
    SCOPED_TRACE(option);
    ProgramResult r = Run({option});
    EXPECT_EQ(r.exitCode, 1) << r.output;
  }
  // A program any user could replace is never registered: the copy lies
  // under the world-writable temporary folder.
  std::string copy = dir_ / "bin/SeatWarden";
  ASSERT_EQ(system(("cp '" + std::string(SEATWARDEN_BINARY) + "' '" + copy + "'").c_str()), 0);
  ProgramResult r = RunProgram({copy, "-install"}, {{"PATH", dir_ / "bin"}, {"NOTIFY_SOCKET", ""}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Unable to install Quorin Network Licence Server - "), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(", so a user other than root could replace the program"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(FileExists(dir_ / "units/QuorinSeatWarden.service"));
}

// Stub firewall tools record their arguments (but not the questions whether
// they run); firewall-cmd's --new-service answers with the exit code the
// case asks for. firewalld is taken when it runs, else ufw when active.
TEST_F(ProgramTest, FirewallRuleBeforeEveryStart) {
  struct Case {
    const char* tools;  // which stubs are on PATH
    int newServiceExit;
    std::vector<std::string> commands;
    bool firewalldRuns = true;
    bool ufwActive = true;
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
      {"firewall-cmd ufw", 0, {"ufw allow proto tcp to any port 41583 comment QuorinSeatWarden"},
       false},
      {"firewall-cmd ufw", 0, {}, false, false},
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
                std::string("#!/bin/sh\n") +
                    "case \"$1\" in --state) exit " + (c.firewalldRuns ? "0" : "252") +
                    ";; status) echo 'Status: " + (c.ufwActive ? "active" : "inactive") +
                    "'; exit 0;; esac\n"
                    "echo \"" + tool + " $*\" >> '" + record +
                    "'\ncase \"$2\" in --new-service=*) exit " +
                    std::to_string(c.newServiceExit) + ";; esac\nexit 0\n",
                true);
    }
    ProgramResult r = Run({"--ensure-firewall"});
    EXPECT_EQ(r.exitCode, 0);
    std::string expected = c.commands.empty() ? kNoFirewall : "netsh : \n";
    for (const auto& cmd : c.commands) expected += cmd + " \n";
    EXPECT_EQ(r.output, expected);
    std::vector<std::string> recorded;
    std::istringstream in(ReadFile(record));
    for (std::string line; std::getline(in, line);) recorded.push_back(line);
    EXPECT_EQ(recorded, c.commands);
    // The privileged step never writes the diagnostic log.
    EXPECT_FALSE(FileExists(dir_ / "QuorinSeatWardenLog.txt"));
  }
}

TEST_F(ProgramTest, InstallStartRemoveThroughTheServiceManager) {
  Status safe = CheckOnlyRootCanReplace(SEATWARDEN_BINARY);
  if (!safe.ok())
    GTEST_SKIP() << "-install refuses this build tree (" << safe.message()
                 << "); it is tested from a tree only root can write";
  PrivateSystemd systemd(dir_);
  ASSERT_TRUE(systemd.ready());
  const std::string name = "Quorin Network Licence Server";
  // The account is created through systemd-sysusers (a stand-in here).
  std::string accounts = dir_ / "sysusers.log";
  WriteFile(dir_ / "bin/systemd-sysusers", "#!/bin/sh\necho \"$*\" >> '" + accounts + "'\n", true);

  ProgramResult install = Run({"-install"});
  EXPECT_EQ(install.output, "action : -install\n\n" + name + " installed.\n");
  if (!getpwnam("quorin") || !getgrnam("quorin-admin")) {
    EXPECT_EQ(ReadFile(accounts),
              "--inline u quorin - \"Quorin Network Licence Server\" /var/lib/quorin "
              "g quorin-admin -\n");
  }
  EXPECT_NE(ReadFile(dir_ / "units/QuorinSeatWarden.service")
                .find(std::string("ExecStart=") + SEATWARDEN_BINARY + "\n"),
            std::string::npos);
  EXPECT_TRUE(FileExists(dir_ / "config/security.conf"));
  EXPECT_TRUE(FileExists(dir_ / "Logs"));

  ProgramResult start = Run({"/START"});
  EXPECT_EQ(start.output, "action : /START\n\nService start pending.\nStartService SUCCESS.\n");

  systemd.SetUnitState("inactive", "");
  ProgramResult remove = Run({"-Remove"});
  EXPECT_EQ(remove.output, "action : -Remove\n\n" + name + " removed.\n");
  EXPECT_FALSE(FileExists(dir_ / "units/QuorinSeatWarden.service"));

  for (const ProgramResult* r : {&install, &start, &remove}) EXPECT_EQ(r->exitCode, 0);
  EXPECT_EQ(ReadDiagTexts(dir_), (std::vector<std::string>{"-install", "/START", "-Remove"}));
  EXPECT_EQ(systemd.ManagerCalls(),
            (std::vector<std::string>{"EnableUnitFiles QuorinSeatWarden.service false true",
                                      "Reload", "StartUnit QuorinSeatWarden.service replace",
                                      "DisableUnitFiles QuorinSeatWarden.service false",
                                      "Reload"}));
}

}  // namespace

}  // namespace quorin
