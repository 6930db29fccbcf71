#include "winsock_manager.h"

#include <unistd.h>

WinSockManager::~WinSockManager() { Close(); }

void WinSockManager::Close() {
  if (socket >= 0) {
    ::close(socket);
    socket = -1;
  }
}
