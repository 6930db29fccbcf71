// A real SeatWarden child process for soak and fault runs: `-debug N` with
// its diagnostic log, XML logs and settings in a directory that outlives the
// process, so that a killed server can be started again on the same files.
// Standard output goes to /dev/null: the program prints its whole registry
// after every request, which would fill the disk at load.
#pragma once

#include <sys/types.h>

#include <string>

namespace quorin {

class SeatServerChild {
 public:
  // `dir` holds QuorinSeatWardenLog.txt, Logs/ and etc/ (made when missing).
  SeatServerChild(std::string dir, int seats);
  ~SeatServerChild();  // kills a server still running
  SeatServerChild(const SeatServerChild&) = delete;
  SeatServerChild& operator=(const SeatServerChild&) = delete;

  // Starts the program and waits until it answers; false when it does not.
  bool Start();
  // Sends `signal` and reaps the process; its exit status, or 128 + signal.
  int Kill(int signal);
  // Waits up to `timeoutMs` for the process to exit by itself; -1 on timeout.
  int WaitExit(int timeoutMs);
  bool Running();
  pid_t pid() const { return pid_; }

  const std::string& dir() const { return dir_; }
  std::string logDir() const { return dir_ + "/Logs"; }
  std::string configDir() const { return dir_ + "/etc"; }
  std::string DiagLog() const;

 private:
  std::string dir_;
  int seats_;
  pid_t pid_ = -1;
};

// One request as a workstation sends it (code, argument, NUL; then shutdown
// of the sending side); `reply` gets every byte up to the server's close.
// False when no connection could be made or the exchange timed out.
bool SendWire(const std::string& request, std::string& reply, int timeoutMs = 10000);

// Code and argument with the NUL; the reply text up to its first NUL.
bool Ask(char code, const std::string& argument, std::string& text, int timeoutMs = 10000);

// A fresh directory under $TMPDIR (or /tmp).
std::string MakeTempDir(const char* prefix);

}  // namespace quorin
