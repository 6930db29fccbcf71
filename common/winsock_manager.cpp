#include "winsock_manager.h"

#include <unistd.h>

namespace quorin {

// BSD sockets need no start-up.
WinSockManager::WinSockManager() : started(true) {}

WinSockManager::~WinSockManager() { Close(); }

void WinSockManager::Close() {
  if (socket >= 0) {
    ::close(socket);
    socket = -1;
  }
}

}  // namespace quorin
