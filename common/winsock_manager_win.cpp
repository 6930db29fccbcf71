#include "winsock_manager.h"

#include <winsock2.h>

namespace quorin {

namespace {
WSADATA g_lastStartup;  // the start-up information; nothing here reads it
}  // namespace

WinSockManager::WinSockManager() {
  started = WSAStartup(MAKEWORD(2, 2), &g_lastStartup) == 0;
}

WinSockManager::~WinSockManager() {
  Close();
  if (started) WSACleanup();
}

void WinSockManager::Close() {
  if (socket >= 0) {
    closesocket(static_cast<SOCKET>(socket));
    socket = -1;
  }
}

}  // namespace quorin
