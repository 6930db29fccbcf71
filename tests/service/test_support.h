// Shared fixtures of the service host tests: a temporary directory that
// holds everything a test writes, the real SeatWarden run as a child, and a
// private system bus with a stand-in for systemd's manager.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quorin {

// A fresh directory under /tmp, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points the programs' settings, logs, diagnostic log and unit files into
// `dir` (through the environment, which children inherit).
void UseTestDirectories(const TempDir& dir);

// Writes `text` into `path` (made executable with `executable`).
void WriteFile(const std::string& path, const std::string& text, bool executable = false);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The texts of the diagnostic log's lines, time stamps and line ends cut off.
std::vector<std::string> ReadDiagTexts(const TempDir& dir);

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string output;  // standard output
};

// Runs `argv` to its end with `env` added to (or, with an empty value,
// removed from) the current environment.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {});

// Starts `argv` in the background, its standard output into the file
// `output` (discarded when empty); the caller waits with WaitProgram.
pid_t StartProgram(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env = {},
                   const std::string& output = "");
// Exit code, or -1 when it did not end within `timeoutMs` (it is then killed)
// or ended by a signal.
int WaitProgram(pid_t pid, int timeoutMs);

// dbus-daemon on a socket in `dir`, and the systemd manager stand-in on it,
// announced through DBUS_SYSTEM_BUS_ADDRESS. Both end with the object.
class PrivateSystemd {
 public:
  explicit PrivateSystemd(const TempDir& dir);
  ~PrivateSystemd();
  bool ready() const { return ready_; }

  void SetUnitState(const std::string& active, const std::string& statusText);
  void ConfigureStart(const std::string& active, const std::string& statusText);
  void ConfigureStop(const std::string& active);
  // Queues a job of the type ("start", "stop") on the unit; "" clears it.
  void SetUnitJob(const std::string& type);
  // The same for any unit by its full name.
  void SetStateOf(const std::string& unit, const std::string& active,
                  const std::string& statusText = "");
  void ConfigureStopOf(const std::string& unit, const std::string& active);
  // The units that require ours and those bound to it.
  void SetDependents(const std::vector<std::string>& requiredBy,
                     const std::vector<std::string>& boundBy);
  // The manager calls so far, LoadUnit look-ups left out.
  std::vector<std::string> ManagerCalls();

 private:
  void CallMock(const char* method, const std::vector<std::string>& args);
  pid_t daemon_ = -1;
  pid_t mock_ = -1;
  std::string noBus_;
  bool ready_ = false;
};

inline constexpr char kUnitName[] = "QuorinSeatWarden.service";

}  // namespace quorin
