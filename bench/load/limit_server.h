// LimitServer: the least a one-request-per-connection server can do on this
// machine. One thread accepts a connection, reads until the client shuts its
// side, answers a fixed text with its NUL, shuts down and closes, exactly
// the socket work of the seat server's listener with none of its
// bookkeeping. The seat server's rate is measured against this one's.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace quorin {

class LimitServer {
 public:
  // Listens on 127.0.0.1 at an ephemeral port; `reply` is sent with a NUL.
  explicit LimitServer(std::string reply = "60");
  ~LimitServer();
  LimitServer(const LimitServer&) = delete;
  LimitServer& operator=(const LimitServer&) = delete;

  uint16_t port() const { return port_; }
  uint64_t served() const { return served_.load(); }

 private:
  void Run();

  std::string reply_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<uint64_t> served_{0};
  std::thread thread_;
};

}  // namespace quorin
