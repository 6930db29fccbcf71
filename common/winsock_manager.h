// WinSockManager: RAII owner of one TCP socket (the listener's or a
// client's) and of one start-up of the platform's socket library, where the
// platform needs one (Windows Sockets 2.2). The destructor closes the socket
// if one is held, then ends the start-up.
#pragma once

namespace quorin {

class WinSockManager {
 public:
  WinSockManager();
  WinSockManager(const WinSockManager&) = delete;
  WinSockManager& operator=(const WinSockManager&) = delete;
  virtual ~WinSockManager();

  // Closes the held socket now (no-op when none).
  void Close();

  int socket = -1;       // -1 when there is none
  bool started = false;  // true when the socket library's start-up succeeded
};

}  // namespace quorin
