#include "winsock_manager.h"

#include <unistd.h>

namespace quorin {

WinSockManager::~WinSockManager() { Close(); }

void WinSockManager::Close() {
  if (socket >= 0) {
    ::close(socket);
    socket = -1;
  }
}

}  // namespace quorin
