// WinSockManager: RAII owner of one TCP socket (the listener's or a
// client's). The destructor closes the socket if one is held.
#pragma once

namespace quorin {

class WinSockManager {
 public:
  WinSockManager() = default;
  WinSockManager(const WinSockManager&) = delete;
  WinSockManager& operator=(const WinSockManager&) = delete;
  virtual ~WinSockManager();

  // Closes the held socket now (no-op when none).
  void Close();

  int socket = -1;  // -1 when there is none
};

}  // namespace quorin
