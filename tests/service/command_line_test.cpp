// The command line's table of options and the texts built from fixed parts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "command_line.h"
#include "install_defaults.h"
#include "service_commands.h"
#include "service_control.h"
#include "service_host.h"
#include "status_text.h"
#include "systemd_service_manager.h"
#include "test_support.h"
#include "unit_file.h"

namespace quorin {

namespace {

// An option needs a leading '-' or '/', and only the first argument is examined. Short options
// match whole words without regard to case, so "-installer" and "--install" are unknown. Long
// options must start with "--" and match exactly, so "--HELP" and "/-version" are unknown. option
// keeps the text exactly as given, and seats is set only from the argument after a debug option.
TEST(CommandLine, OptionsMatchWithoutCaseAfterDashOrSlash) {
  struct Case {
    std::vector<const char*> args;
    CommandAction action;
    const char* option;
    const char* seats;
  };
  const Case cases[] = {
      {{}, CommandAction::Dispatch, "", nullptr},
      {{"install"}, CommandAction::Dispatch, "", nullptr},  // no leading - or /
      {{""}, CommandAction::Dispatch, "", nullptr},
      {{"-install"}, CommandAction::Install, "-install", nullptr},
      {{"/INSTALL"}, CommandAction::Install, "/INSTALL", nullptr},
      {{"-Install", "extra"}, CommandAction::Install, "-Install", nullptr},
      {{"-remove"}, CommandAction::Remove, "-remove", nullptr},
      {{"/Remove"}, CommandAction::Remove, "/Remove", nullptr},
      {{"-start"}, CommandAction::Start, "-start", nullptr},
      {{"/START"}, CommandAction::Start, "/START", nullptr},
      {{"-debug"}, CommandAction::Debug, "-debug", nullptr},
      {{"/Debug", "25", "x"}, CommandAction::Debug, "/Debug", "25"},
      {{"-"}, CommandAction::UnknownOption, "-", nullptr},
      {{"/"}, CommandAction::UnknownOption, "/", nullptr},
      {{"-installer"}, CommandAction::UnknownOption, "-installer", nullptr},
      {{"--install"}, CommandAction::UnknownOption, "--install", nullptr},
      {{"-help", "-install"}, CommandAction::UnknownOption, "-help", nullptr},
      {{"--help"}, CommandAction::Help, "--help", nullptr},
      {{"--version", "-install"}, CommandAction::Version, "--version", nullptr},
      {{"--ensure-firewall"}, CommandAction::EnsureFirewall, "--ensure-firewall", nullptr},
      {{"--HELP"}, CommandAction::UnknownOption, "--HELP", nullptr},  // long options are exact
      {{"/-version"}, CommandAction::UnknownOption, "/-version", nullptr},
  };
  for (const Case& c : cases) {
    // argv[0] stands for the program name, as in a real process, so the cases list only the
    // arguments.
    std::vector<const char*> argv = {"SeatWarden"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.option, c.option);
    // EXPECT_STREQ counts two null pointers as equal, so the nullptr cases check that seats stays
    // unset.
    EXPECT_STREQ(line.seats, c.seats);
  }
}

TEST(CommandLine, UsageNamesThreeOptionsThenTheDispatcherNotice) {
  std::ostringstream out;
  // The whole output is compared, including the blank line before the dispatcher notice.
  PrintUsage(out);
  EXPECT_EQ(out.str(),
            "QuorinSeatWarden -install          to install the service\n"
            "QuorinSeatWarden -remove           to remove the service\n"
            "QuorinSeatWarden -debug <params>   to run as a console app for debugging\n"
            "\nStartServiceCtrlDispatcher being called.\n"
            "This may take several seconds.  Please wait.\n");
}

// A unit text read back: its section headers in order, and each directive
// with the section it stands in.
struct UnitText {
  // One key=value line, together with the header of the section it appears under.
  struct Directive {
    std::string section, key, value;
  };
  std::vector<std::string> sections;
  std::vector<Directive> directives;
  std::vector<std::string> strayLines;  // neither a header nor key=value
};

// Reads text line by line. Empty lines are skipped and "[name]" lines open a section. A line with
// '=' after a non-empty key is a directive only once a section has been seen. The value is
// everything after the first '=', so "ExecStartPre=+/x --ensure-firewall" keeps the blank, and
// "CapabilityBoundingSet=" gives an empty value. Every other line is stray.
UnitText ReadUnitText(const std::string& text) {
  UnitText unit;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (line.front() == '[' && line.back() == ']')
      unit.sections.push_back(line.substr(1, line.size() - 2));
    else if (eq != std::string::npos && eq > 0 && !unit.sections.empty())
      unit.directives.push_back({unit.sections.back(), line.substr(0, eq), line.substr(eq + 1)});
    else
      unit.strayLines.push_back(line);
  }
  return unit;
}

// The one unit text of the package and of -install: unprivileged, sandboxed,
// watched, with the firewall ensured before the start: by the package's
// firewall units, else by a privileged step of the program. Every directive is
// expected exactly once, in its section, and no other.
TEST(UnitFile, RegistersAHardenedNotifyServiceStartedAtBootAfterTheNetwork) {
  // The second case shows the escaping: each '%' is doubled, so "100% %n" becomes "100%% %%n", and
  // a path with a blank is written in double quotes.
  struct Case {
    ServiceRegistration registration;
    const char* description;
    const char* exec;
  };
  const Case cases[] = {
      {{"QuorinSeatWarden", "Quorin Network Licence Server", "/opt/quorin/SeatWarden", ""},
       "Quorin Network Licence Server", "/opt/quorin/SeatWarden"},
      // Specifiers in the name and blanks in the path are taken literally.
      {{"QuorinSeatWarden", "Seats 100% %n", "/opt/Quorin Seats/SeatWarden", ""},
       "Seats 100%% %%n", "\"/opt/Quorin Seats/SeatWarden\""},
      // The packaged unit: the firewall units run first, the program unprivileged only.
      {{"QuorinSeatWarden", "Quorin Network Licence Server", "/usr/sbin/SeatWarden",
        kFirewallUnitNames},
       "Quorin Network Licence Server", "/usr/sbin/SeatWarden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registration.executable);
    std::string text;
    ASSERT_TRUE(FormatUnitFile(c.registration, text));
    const std::string exec = c.exec;
    const std::string firewall = c.registration.firewallUnits;
    // Wants and After name the same units: network-online.target, followed by the firewall units
    // when any are given.
    const std::string after = firewall.empty() ? "network-online.target"
                                               : "network-online.target " + firewall;
    std::vector<UnitText::Directive> expected = {
        {"Unit", "Description", c.description},
        {"Unit", "Documentation", "man:SeatWarden(8)"},
        {"Unit", "Wants", after},
        {"Unit", "After", after},
        {"Service", "Type", "notify"},
        {"Service", "NotifyAccess", "main"},
        {"Service", "ExecStart", exec},
        {"Service", "ExecReload", "/bin/kill -HUP $MAINPID"},
        {"Service", "Restart", "on-failure"},
        {"Service", "RestartSec", "5"},
        {"Service", "WatchdogSec", "20"},
        {"Service", "User", "quorin"},
        {"Service", "Group", "quorin-admin"},
        {"Service", "StateDirectory", "quorin quorin/Logs"},
        {"Service", "StateDirectoryMode", "0750"},
        {"Service", "LogsDirectory", "quorin"},
        {"Service", "LogsDirectoryMode", "2770"},
        {"Service", "ConfigurationDirectory", "quorin"},
        {"Service", "ConfigurationDirectoryMode", "0755"},
        {"Service", "UMask", "0027"},
        {"Service", "CapabilityBoundingSet", ""},
        {"Service", "AmbientCapabilities", ""},
        {"Service", "NoNewPrivileges", "yes"},
        {"Service", "ProtectSystem", "strict"},
        {"Service", "ProtectHome", "yes"},
        {"Service", "PrivateTmp", "yes"},
        {"Service", "PrivateDevices", "yes"},
        {"Service", "PrivateIPC", "yes"},
        {"Service", "ProtectHostname", "yes"},
        {"Service", "ProtectClock", "yes"},
        {"Service", "ProtectKernelTunables", "yes"},
        {"Service", "ProtectKernelModules", "yes"},
        {"Service", "ProtectKernelLogs", "yes"},
        {"Service", "ProtectControlGroups", "yes"},
        {"Service", "ProtectProc", "invisible"},
        {"Service", "RestrictAddressFamilies", "AF_UNIX AF_INET AF_INET6"},
        {"Service", "SocketBindAllow", "tcp:41583"},
        {"Service", "SocketBindAllow", "tcp:41584"},
        {"Service", "SocketBindDeny", "any"},
        {"Service", "PrivateMounts", "yes"},
        {"Service", "RestrictNamespaces", "yes"},
        {"Service", "RestrictRealtime", "yes"},
        {"Service", "RestrictSUIDSGID", "yes"},
        {"Service", "LockPersonality", "yes"},
        {"Service", "MemoryDenyWriteExecute", "yes"},
        {"Service", "RemoveIPC", "yes"},
        {"Service", "KeyringMode", "private"},
        {"Service", "DevicePolicy", "closed"},
        {"Service", "SystemCallArchitectures", "native"},
        {"Service", "SystemCallFilter", "@system-service"},
        {"Service", "SystemCallFilter", "~@privileged @resources"},
        {"Service", "SystemCallErrorNumber", "EPERM"},
        {"Install", "WantedBy", "multi-user.target"},
    };
    // Without firewall units, the program is run before the start with --ensure-firewall. The '+'
    // prefix tells systemd to run that one command with full privileges, while the service itself
    // runs as the unprivileged user.
    if (firewall.empty()) expected.push_back({"Service", "ExecStartPre", "+" + exec + " --ensure-firewall"});
    UnitText unit = ReadUnitText(text);
    EXPECT_EQ(unit.sections, (std::vector<std::string>{"Unit", "Service", "Install"}));
    EXPECT_EQ(unit.strayLines, std::vector<std::string>{});
    // Counts directives equal to d in section, key and value.
    auto count = [&](const UnitText::Directive& d) {
      return std::count_if(unit.directives.begin(), unit.directives.end(), [&](const auto& u) {
        return u.section == d.section && u.key == d.key && u.value == d.value;
      });
    };
    for (const UnitText::Directive& d : expected)
      EXPECT_EQ(count(d), 1) << "[" << d.section << "] " << d.key << "=" << d.value;
    // Nothing else, and no setting given twice (only the system call filter
    // and the allowed ports add up over their lines).
    EXPECT_EQ(unit.directives.size(), expected.size()) << text;
    std::map<std::string, int> keys;
    for (const UnitText::Directive& d : unit.directives) {
      // SystemCallFilter and SocketBindAllow appear twice in the expected list on purpose; every
      // other key must occur once in its section.
      if (d.key != "SystemCallFilter" && d.key != "SocketBindAllow") {
        EXPECT_EQ(++keys[d.section + "/" + d.key], 1) << d.key;
      }
    }
  }
}

// The firewall units are written as they are given, names separated by
// single blanks; anything systemd would read otherwise is refused.
TEST(UnitFile, FirewallUnitsAreNamesSeparatedBySingleBlanks) {
  // Leading, trailing or doubled blanks, tabs, newlines (which would start a new directive), '%'
  // specifiers and backslash escapes are all refused.
  const struct {
    const char* units;
    bool ok;
  } cases[] = {
      {"a.service", true},          {"a.service b.service", true},
      {" a.service", false},        {"a.service ", false},
      {"a.service  b.service", false}, {"a.service\tb.service", false},
      {"a.service\nExecStart=/bin/sh", false}, {"a%n.service", false},
      {"a\\x2d.service", false},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(FormatUnitFile({"QuorinSeatWarden", "Quorin", "/usr/sbin/SeatWarden", c.units}, text),
              c.ok)
        << c.units;
    if (c.ok) {
      // An accepted list appears word for word after network-online.target on the Wants line.
      EXPECT_NE(text.find(std::string("\nWants=network-online.target ") + c.units + "\n"),
                std::string::npos)
          << text;
    }
  }
}

// systemd's own reading of the written unit finds no fault, and finds the
// program in a folder whose name holds blanks, '%' or '$'. Skipped where systemd-analyze is missing or cannot verify
// even a trivial unit here.
TEST(UnitFile, SystemdFindsNoFaultInTheWrittenUnit) {
  TempDir dir;
  // The unit path reaches the shell as $0, outside the script text, so blanks, '%' or '$' in it
  // are not read by the shell. The script exits 77 when systemd-analyze is absent, and stderr is
  // merged into the captured output.
  auto verify = [&](const std::string& unitPath) {
    return RunProgram({"/bin/sh", "-c",
                       "command -v systemd-analyze >/dev/null || exit 77; "
                       "exec systemd-analyze verify --man=no \"$0\" 2>&1",
                       unitPath});
  };
  // A trivial unit shows whether verification works here at all; if it does not, the test is
  // skipped instead of failed.
  WriteFile(dir / "probe.service", "[Service]\nType=oneshot\nExecStart=/bin/true\n");
  ProgramResult probe = verify(dir / "probe.service");
  if (probe.exitCode != 0)
    GTEST_SKIP() << "systemd-analyze verify cannot run here (" << probe.exitCode << "): "
                 << probe.output;

  for (const char* name : {"quorin", "Quorin 100% $eats", "${HOME} %n"}) {
    SCOPED_TRACE(name);
    const std::string folder = dir / name;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // A link to the built program gives each folder a real executable for ExecStart to point at.
    ASSERT_EQ(symlink(SEATWARDEN_BINARY, (folder + "/SeatWarden").c_str()), 0);
    std::string text;
    ASSERT_TRUE(FormatUnitFile({"QuorinSeatWarden", "Quorin 100% Seats", folder + "/SeatWarden", ""}, text));
    WriteFile(dir / kUnitName, text);
    ProgramResult result = verify(dir / kUnitName);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Warnings about the unit (an unknown key, a value it cannot parse) do
    // not fail the verification; every line that names the unit does here.
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.find(kUnitName), std::string::npos) << line;
  }
}

// -install registers only a program that no user but root can replace.
TEST(InstallCheck, RefusesWhatAnotherUserCouldReplace) {
  // mkdtemp replaces the X characters with a unique name and creates the folder, whose parent /tmp
  // is writable by every user.
  char tmpl[] = "/tmp/seatwarden-check-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string file = dir + "/SeatWarden";
  std::ofstream(file) << "x";
  struct Case {
    std::string path;
    bool ok;
    std::string problem;  // its beginning
  };
  // problem is checked as a prefix of the message, so an empty one accepts any message. As root
  // the created file is root's own, so the check reaches /tmp first; as any other user it fails on
  // the file's owner.
  const Case cases[] = {
      {"/usr/bin/env", true, ""},
      {"/tmp", false, "/tmp is writable by every user"},
      {file, false, geteuid() == 0 ? "/tmp is writable by every user" : file + " is owned by"},
      {"SeatWarden", false, "the program's path \"SeatWarden\" is not absolute"},
      {dir + "/missing", false, dir + "/missing: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Status status = CheckOnlyRootCanReplace(c.path);
    EXPECT_EQ(status.ok(), c.ok);
    EXPECT_EQ(status.message().rfind(c.problem, 0), 0u) << status.message();
  }
  // A folder writable by its group.
  chmod(dir.c_str(), 0770);
  if (geteuid() == 0 && chown(dir.c_str(), 0, 1) == 0) {
    Status status = CheckOnlyRootCanReplace(file);
    EXPECT_FALSE(status.ok());
    // The exact message names the folder, not the file inside it.
    EXPECT_EQ(status.message(), dir + " is writable by a group other than root");
  }
  // Removes the file before the folder, since rmdir needs an empty folder.
  unlink(file.c_str());
  rmdir(dir.c_str());
}

TEST(SeatStatus, TellsSeatsInUseAndFree) {
  const struct {
    SeatPool pool;
    const char* text;
  } cases[] = {
      {{10, 7}, "3 of 10 seats in use, 7 free"},
      {{10, 10}, "0 of 10 seats in use, 10 free"},
      {{2, 0}, "2 of 2 seats in use, 0 free"},
      // Above a capacity a reload made smaller: no free seat, never fewer.
      {{2, -1}, "3 of 2 seats in use, 0 free"},
  };
  // The seats in use are capacity minus the free count, so {2, -1} shows 3 in use. The free count
  // shown is clamped at 0.
  for (const auto& c : cases) EXPECT_EQ(FormatSeatStatus(c.pool), c.text);
}

// Blanks lead to double quotes, '%' is doubled, and '$' is kept as is. Quotes, backslashes,
// apostrophes, tabs, newlines, relative and empty paths are refused.
TEST(UnitFile, ExecPathIsOneLiteralWord) {
  struct Case {
    const char* path;
    bool ok;
    const char* word;
  };
  const Case cases[] = {
      {"/opt/quorin/SeatWarden", true, "/opt/quorin/SeatWarden"},
      {"/opt/Quorin Seats/SeatWarden", true, "\"/opt/Quorin Seats/SeatWarden\""},
      {"/opt/100%/SeatWarden", true, "/opt/100%%/SeatWarden"},
      {"/opt/$HOME/SeatWarden", true, "/opt/$HOME/SeatWarden"},
      {"/opt/${HOME}/SeatWarden", true, "/opt/${HOME}/SeatWarden"},
      {"/opt/a\"b/SeatWarden", false, ""},
      {"/opt/b\\c/SeatWarden", false, ""},
      {"/opt/it's/SeatWarden", false, ""},
      {"/opt/tab\there/SeatWarden", false, ""},
      {"SeatWarden", false, ""},
      {"", false, ""},
      {"/opt/new\nline/SeatWarden", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string word;
    EXPECT_EQ(QuoteExecPath(c.path, word), c.ok);
    if (c.ok) {
      EXPECT_EQ(word, c.word);
    }
  }
}

// Saves QUORIN_UNIT_DIR so it can be restored at the end and not leak into other tests.
TEST(UnitFile, DirectoryFollowsTheEnvironment) {
  const char* saved = std::getenv("QUORIN_UNIT_DIR");
  std::string keep = saved ? saved : "";
  unsetenv("QUORIN_UNIT_DIR");
  // Unset, the unit goes under /etc/systemd/system.
  EXPECT_EQ(GetUnitPath("QuorinSeatWarden"), "/etc/systemd/system/QuorinSeatWarden.service");
  setenv("QUORIN_UNIT_DIR", "/tmp/units/", 1);
  // A trailing '/' in the variable does not double the separator.
  EXPECT_EQ(GetUnitPath("QuorinSeatWarden"), "/tmp/units/QuorinSeatWarden.service");
  if (saved)
    setenv("QUORIN_UNIT_DIR", keep.c_str(), 1);
  else
    unsetenv("QUORIN_UNIT_DIR");
}

TEST(StatusReports, MapOntoNotifyMessagesAndBack) {
  // Only a pending start reports its check point and wait hint. Running adds READY=1 and a pending
  // stop adds STOPPING=1; the numbers are dropped for the other states.
  EXPECT_EQ(FormatNotifyMessage(ServiceState::StartPending, 2, 5000),
            "STATUS=Start pending, check point 2, wait hint 5000 ms");
  EXPECT_EQ(FormatNotifyMessage(ServiceState::Running, 0, 0), "READY=1\nSTATUS=Running");
  EXPECT_EQ(FormatNotifyMessage(ServiceState::StopPending, 1, 0),
            "STOPPING=1\nSTATUS=Stop pending");
  EXPECT_EQ(FormatNotifyMessage(ServiceState::Stopped, 0, 5000), "STATUS=Stopped");

  // Both are set to 7 first, so a parse that changes nothing can be told apart.
  uint32_t cp = 7, wh = 7;
  ASSERT_TRUE(ParseStatusText(FormatStatusText(ServiceState::StartPending, 3, 4000), cp, wh));
  EXPECT_EQ(cp, 3u);
  EXPECT_EQ(wh, 4000u);
  for (const char* other : {"Running", "", "Start pending, check point 3", "Start pending, check "
                            "point 3, wait hint 4000 ms and more"}) {
    // A failed parse leaves both values at 7, so their sum stays 14.
    cp = wh = 7;
    EXPECT_FALSE(ParseStatusText(other, cp, wh)) << other;
    EXPECT_EQ(cp + wh, 14u);
  }
}

TEST(StatusReports, ActiveStatesMapOntoServiceStates) {
  struct Case {
    const char* active;
    ServiceState state;
  };
  // Both "active" and "reloading" count as Running, and every state that is not active or in
  // transition counts as Stopped.
  for (const Case& c : {Case{"active", ServiceState::Running},
                        Case{"reloading", ServiceState::Running},
                        Case{"activating", ServiceState::StartPending},
                        Case{"deactivating", ServiceState::StopPending},
                        Case{"inactive", ServiceState::Stopped},
                        Case{"failed", ServiceState::Stopped},
                        Case{"maintenance", ServiceState::Stopped}})
    EXPECT_EQ(StateFromActiveState(c.active), c.state) << c.active;
}

TEST(ConsoleTexts, ErrorTextLosesTheLineEndAndFitsItsBuffer) {
  EXPECT_EQ(ErrorText(Status::Error(2, "No such file or directory")), "No such file or directory (0x2)");
  // A trailing CR LF is removed, and the code follows in hex: 0x431.
  EXPECT_EQ(ErrorText(Status::Error(0x431, "exists\r\n")), "exists (0x431)");
  EXPECT_EQ(ErrorText(Status::Error(5, "")), " (0x5)");
  // A 400-character message is cut so that the whole text is 255 characters, and the "(0xd)"
  // suffix for code 13 is kept at the end.
  std::string longText = ErrorText(Status::Error(13, std::string(400, 'x')));
  EXPECT_EQ(longText.size(), 255u);
  EXPECT_EQ(longText.substr(longText.size() - 7), "x (0xd)");
}

TEST(ConsoleTexts, ReportErrorGivesThreeLines) {
  std::ostringstream out;
  // Prints what failed, the decimal code, and the system's message text for that code, each on its
  // own line.
  ReportError(out, "StartService()", 13);
  EXPECT_EQ(out.str(),
            "StartService() failed:\n    error code = 13\n    message    = Permission denied\n");
}

TEST(StartPolling, IntervalIsATenthOfTheHintWithinFiveToTenSeconds) {
  // The interval is a tenth of the hint, clamped to between 5000 and 10000: 70000 gives 7000, 2000
  // gives 200 and then 5000, and UINT32_MAX gives 10000 without overflow.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 5000}, {2000, 5000}, {50000, 5000}, {70000, 7000}, {100000, 10000}, {200000, 10000},
      {UINT32_MAX, 10000}};
  for (auto [hint, wait] : cases) EXPECT_EQ(StartPollInterval(hint), wait) << hint;
}

}  // namespace

}  // namespace quorin
