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

 protected:
  ChildServer() = default;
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

// True once 127.0.0.1:`port` answers a U request (waits up to ~5 s).
bool WaitUntilAnswering(uint16_t port);

}  // namespace quorin
