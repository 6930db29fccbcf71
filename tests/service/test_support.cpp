/*
 * Helpers for the service tests. UseTestDirectories points the config, log and unit folders and
 * the system bus address at a temporary folder, through environment variables. Spawn runs programs
 * with a chosen environment and output, and ReadDiagTexts reads the diagnostic log back.
 * PrivateSystemd starts a private dbus-daemon and a python dbusmock systemd template, then drives
 * the template's Mock interface over sd-bus. DBUS_SYSTEM_BUS_ADDRESS is the shared state:
 * UseTestDirectories sets it to an absent socket, the PrivateSystemd constructor sets it to the
 * private bus, and the destructor sets it back. Each sd-bus helper opens a new connection per
 * call, so it follows whatever address is set at that moment.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorin {

namespace {
// Runs only in the forked child, so the test process's own environment is unchanged. An empty
// value removes the variable instead of setting it to an empty string.
void ApplyEnv(const std::map<std::string, std::string>& env) {
  for (const auto& [k, v] : env) {
    if (v.empty())
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  }
}

// stdoutFd and stderrFd of -1 keep the parent's descriptors. The argv pointers point into the
// caller's strings, and fork copies that memory, so they stay valid until execv.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int stdoutFd, int stderrFd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    ApplyEnv(env);
    sigset_t none;
    // Clears any signal mask inherited from the test process, so the program can still receive the
    // SIGTERM or SIGINT that tests send it.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // stdin comes from /dev/null, so a child never blocks reading the terminal.
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    if (stderrFd >= 0) dup2(stderrFd, 2);
    // execv does no PATH search, so argv[0] must be a path. If exec fails, the child exits with
    // 127, and RunProgram reports that as its exit code.
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}
}  // namespace

TempDir::TempDir() {
  char tmpl[] = "/tmp/seatwarden-test-XXXXXX";
  path_ = mkdtemp(tmpl);
}

// The error_code overload of remove_all does not throw, so a folder that cannot be removed never
// escapes the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Only units is created here. config and Logs are left for the code under test to make, which the
// install test checks.
void UseTestDirectories(const TempDir& dir) {
  setenv("SystemDrive", dir.path().c_str(), 1);
  setenv("QUORIN_CONFIG_DIR", (dir / "config").c_str(), 1);
  setenv("QUORIN_LOG_DIR", (dir / "Logs").c_str(), 1);
  setenv("QUORIN_UNIT_DIR", (dir / "units").c_str(), 1);
  mkdir((dir / "units").c_str(), 0755);
  // Never the machine's own bus: a test without the stand-in finds none.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str(), 1);
}

// The temporary stream is flushed and closed at the end of the statement, before chmod runs. If
// the file cannot be opened, nothing is reported.
void WriteFile(const std::string& path, const std::string& text, bool executable) {
  std::ofstream(path, std::ios::binary) << text;
  if (executable) chmod(path.c_str(), 0755);
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// stat succeeds for directories too, which the Logs check relies on.
bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ReadDiagTexts(const TempDir& dir) {
  std::vector<std::string> texts;
  std::istringstream in(ReadFile(dir / "QuorinSeatWardenLog.txt"));
  std::string line;
  // Every diagnostic line starts with a fixed-width bracketed stamp and a space, 22 characters,
  // measured from a sample. A line shorter than that, such as an empty one, is kept whole.
  const size_t stamp = std::string("[2024-01-15 09:05:07] ").size();
  while (std::getline(in, line)) {
    // Drops a trailing carriage return so the comparisons do not depend on the log's line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    texts.push_back(line.size() >= stamp ? line.substr(stamp) : line);
  }
  return texts;
}

// Captures stdout only; stderr stays the parent's. If pipe fails, the default result is returned
// without running anything. exitCode keeps its default when the child dies from a signal.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env) {
  int fds[2];
  ProgramResult result;
  if (pipe(fds) != 0) return result;
  pid_t pid = Spawn(argv, env, fds[1]);
  // The parent closes its write end at once, so read sees end of file as soon as the child and
  // anything it started have closed theirs.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

pid_t StartProgram(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const std::string& output) {
  // An empty output path sends stdout to /dev/null. O_CLOEXEC only affects this descriptor: dup2
  // onto 1 gives the copy no close-on-exec flag, so the program keeps its stdout.
  int fd = open(output.empty() ? "/dev/null" : output.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = Spawn(argv, env, fd);
  close(fd);
  return pid;
}

// Polls every 20 ms. Returns -1 on signal death, on waitpid failure, or at the deadline, where the
// child is killed with SIGKILL and reaped.
int WaitProgram(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Writes a bus configuration that listens on a socket inside dir with an allow-all policy. It
// starts dbus-daemon with it, then starts the dbusmock systemd template with the units folder as
// its JSON parameter.
PrivateSystemd::PrivateSystemd(const TempDir& dir) {
  noBus_ = "unix:path=" + (dir / "no-bus");
  std::string socket = dir / "system_bus_socket";
  WriteFile(dir / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <listen>unix:path=" + socket + "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n");
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  daemon_ = Spawn({"/usr/bin/dbus-daemon", "--config-file=" + (dir / "bus.conf"), "--nofork"}, {},
                  devnull, devnull);
  std::string address = "unix:path=" + socket;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  mock_ = Spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", SYSTEMD_MOCK_TEMPLATE, "-p",
                 "{\"unit_dir\": \"" + (dir / "units") + "\"}"},
                {}, devnull, devnull);
  close(devnull);

  // Ready once the stand-in owns its name.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 50 ms for up to 20 s. While the daemon is not yet listening, the open or the
  // NameHasOwner call fails and the loop simply tries again.
  while (!ready_ && std::chrono::steady_clock::now() < deadline) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) >= 0) {
      sd_bus_error error = SD_BUS_ERROR_NULL;
      sd_bus_message* reply = nullptr;
      int has = 0;
      if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                             "org.freedesktop.systemd1") >= 0 &&
          sd_bus_message_read(reply, "b", &has) >= 0 && has)
        ready_ = true;
      sd_bus_error_free(&error);
      sd_bus_message_unref(reply);
    }
    // Each round drops its connection, so the next attempt starts with a new one.
    sd_bus_flush_close_unref(bus);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

PrivateSystemd::~PrivateSystemd() {
  for (pid_t pid : {mock_, daemon_}) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // Restores the absent-socket address, not the machine's own bus, so later code in this process
  // finds no bus.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus_.c_str(), 1);
}

void PrivateSystemd::CallMock(const char* method, const std::vector<std::string>& args) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return;
  sd_bus_message* m = nullptr;
  sd_bus_message_new_method_call(bus, &m, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                 "org.freedesktop.DBus.Mock", method);
  for (const auto& a : args) sd_bus_message_append(m, "s", a.c_str());
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_call(bus, m, 0, &error, nullptr);
  sd_bus_error_free(&error);
  sd_bus_message_unref(m);
  sd_bus_flush_close_unref(bus);
}

void PrivateSystemd::SetUnitState(const std::string& active, const std::string& statusText) {
  CallMock("SetUnitState", {kUnitName, active, statusText});
}

void PrivateSystemd::ConfigureStart(const std::string& active, const std::string& statusText) {
  CallMock("ConfigureStart", {kUnitName, active, statusText});
}

void PrivateSystemd::SetUnitJob(const std::string& type) {
  CallMock("SetUnitJob", {kUnitName, type});
}

void PrivateSystemd::ConfigureStop(const std::string& active) {
  CallMock("ConfigureStop", {kUnitName, active});
}

// Same as SetUnitState, but for any unit, not just kUnitName.
void PrivateSystemd::SetStateOf(const std::string& unit, const std::string& active,
                                const std::string& statusText) {
  CallMock("SetUnitState", {unit, active, statusText});
}

void PrivateSystemd::ConfigureStopOf(const std::string& unit, const std::string& active) {
  CallMock("ConfigureStop", {unit, active});
}

// The message is built as unit name, then the requiredBy string array, then the boundBy string
// array. Both arrays are always sent, even when empty.
void PrivateSystemd::SetDependents(const std::vector<std::string>& requiredBy,
                                   const std::vector<std::string>& boundBy) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return;
  sd_bus_message* m = nullptr;
  sd_bus_message_new_method_call(bus, &m, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                 "org.freedesktop.DBus.Mock", "SetUnitDependents");
  sd_bus_message_append(m, "s", kUnitName);
  for (const auto* list : {&requiredBy, &boundBy}) {
    sd_bus_message_open_container(m, 'a', "s");
    for (const auto& unit : *list) sd_bus_message_append(m, "s", unit.c_str());
    sd_bus_message_close_container(m);
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_call(bus, m, 0, &error, nullptr);
  sd_bus_error_free(&error);
  sd_bus_message_unref(m);
  sd_bus_flush_close_unref(bus);
}

std::vector<std::string> PrivateSystemd::ManagerCalls() {
  std::vector<std::string> calls;
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return calls;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                         "org.freedesktop.DBus.Mock", "ManagerCalls", &error, &reply, "") >= 0) {
    char** strv = nullptr;
    if (sd_bus_message_read_strv(reply, &strv) >= 0 && strv) {
      // sd_bus_message_read_strv hands over ownership, so each string and then the array are
      // freed.
      for (char** s = strv; *s; ++s) {
        if (std::string(*s).rfind("LoadUnit ", 0) != 0) calls.push_back(*s);
        free(*s);
      }
      free(strv);
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return calls;
}

}  // namespace quorin
