// Test helpers: a real SeatWarden child process in a temporary directory,
// and a raw one-request TCP client.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorin {

class SeatServerProcess {
 public:
  // Starts `SeatWarden -debug <seats>` with its diagnostic log, XML logs and
  // settings in a fresh temporary directory, and waits until it answers.
  // $QUORIN_TEST_SERVER_LAUNCHER, when set, names a program started in its
  // place with the same arguments and environment (the Windows server under
  // Wine, tests/windows/wine-seatwarden.sh).
  // `extraEnv` entries are set in its environment, except
  // "RLIMIT_NOFILE=<n>", which sets its descriptor limit (soft and hard).
  explicit SeatServerProcess(int seats, std::vector<std::string> extraEnv = {});
  ~SeatServerProcess();

  // Sends a signal and waits for the exit; returns the exit status (or -1).
  int StopWith(int signal);
  // Waits for the process to exit by itself; -1 on timeout.
  int WaitExit(int timeoutMs);
  bool Running();
  // Stops the process where it is (SIGSTOP) and lets it go on (SIGCONT):
  // what arrives meanwhile waits in the kernel's queues.
  void Pause();
  void Resume();

  const std::string& dir() const { return dir_; }
  std::string DiagLog() const;
  std::string Console() const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// Connects to host:41583 (optionally from `source`), sends `bytes`, shuts
// down the sending side and returns everything received. False when the
// connection could not be made. With $QUORIN_TEST_LOOPBACK_EXCHANGE set,
// administrative requests (U, Q, T, E, J) to 127.0.0.1 are made by the
// program it names instead (the Windows server's tests under Wine).
bool Exchange(const std::string& bytes, std::string& reply, const std::string& host = "127.0.0.1",
              const std::string& source = "");

// A request as the clients send it: code, argument and its NUL.
std::string Req(const std::string& text);

}  // namespace quorin
