// The servers a load run talks to, each in a child process of its own so
// that its resident memory can be read from /proc and nothing of the load
// generator's threads is shared with it:
//  - ServiceServer: the seat server's real listener and registry with the
//    real XML logs and no console output, as the installed service runs;
//  - DebugBinaryServer: the real `SeatWarden -debug N` program, standard
//    output to /dev/null (it prints the registry after every request);
//  - LimitServerProcess: the bare answer-only server.
// The seat servers listen on the fixed port 41583: run the load tool in a
// network namespace of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quorin {

class ChildServer {
 public:
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;
  virtual ~ChildServer();
  pid_t pid() const { return pid_; }
  uint16_t port() const { return port_; }
  // Ends the child (SIGTERM, then SIGKILL after a while) and reaps it.
  void Stop();
  // Kills the child at once (SIGKILL), as a power cut would, and reaps it.
  void Kill();
  // Throws when the child has exited (saying how), so that no figure is
  // reported from a run whose server went away.
  void RequireRunning(const std::string& what) const;

 protected:
  ChildServer() = default;
  // Waits until the child answers a U request on `port_` (with a seat
  // status, when `seatStatus`), up to `seconds`. Throws, saying why, when it exits first (with
  // the last line of the diagnostic log in `diagLog`, if any) or does not
  // answer in time (with the last failure seen).
  void AwaitAnswer(const std::string& what, const std::string& diagLog, bool seatStatus,
                   double seconds = 10);
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// `dir` receives the diagnostic log, the Logs folder and the settings.
class ServiceServer : public ChildServer {
 public:
  ServiceServer(int capacity, const std::string& dir);
};

class DebugBinaryServer : public ChildServer {
 public:
  DebugBinaryServer(const std::string& binary, int capacity, const std::string& dir);
};

class LimitServerProcess : public ChildServer {
 public:
  LimitServerProcess();
};

// Points SystemDrive, QUORIN_LOG_DIR and QUORIN_CONFIG_DIR into `dir`.
void UseDirectory(const std::string& dir);

// How a child process ended, in words ("exited with code 1", "killed by
// signal 9").
std::string ExitText(int status);

}  // namespace quorin
