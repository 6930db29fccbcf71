#include "socket_calls.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace quorin {

namespace {

SOCKET Handle(int fd) { return static_cast<SOCKET>(fd); }

// A SOCKET is a kernel handle value; the listener keeps sockets as `int`,
// so a value beyond that range (never seen in practice) is refused.
int Narrow(SOCKET s) {
  if (s == INVALID_SOCKET) return -1;
  if (s > static_cast<SOCKET>(INT_MAX)) {
    closesocket(s);
    WSASetLastError(WSAEMFILE);
    return -1;
  }
  return static_cast<int>(s);
}

bool SetBlocking(SOCKET s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

}  // namespace

int SocketError() { return WSAGetLastError(); }

bool WouldBlock(int err) { return err == WSAEWOULDBLOCK; }

bool Interrupted(int err) { return err == WSAEINTR; }

bool ConnectionAborted(int err) { return err == WSAECONNABORTED || err == WSAECONNRESET; }

bool NotConnected(int err) { return err == WSAENOTCONN; }

bool ListeningSocketBroken(int err) {
  return err == WSAEBADF || err == WSAEINVAL || err == WSAENOTSOCK || err == WSAEOPNOTSUPP ||
         err == WSAEFAULT;
}

int TimedOutError() { return WSAETIMEDOUT; }

int OpenStreamSocket(bool nonBlocking) {
  // WSA_FLAG_NO_HANDLE_INHERIT: no child process (the firewall command, say)
  // inherits the socket.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s != INVALID_SOCKET && nonBlocking && !SetBlocking(s, false)) {
    int err = WSAGetLastError();
    closesocket(s);
    WSASetLastError(err);
    return -1;
  }
  return Narrow(s);
}

void CloseSocket(int fd) { closesocket(Handle(fd)); }

void ClaimListeningAddress(int fd) {
  // Windows lets a socket with SO_REUSEADDR take a port another process is
  // listening on; exclusive use is its way of keeping the port ours alone
  // (and a port in TIME_WAIT is bound again without it).
  BOOL one = TRUE;
  setsockopt(Handle(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
             sizeof one);
}

// Windows hands over every connection at once; silent ones are bounded by
// the admission's read deadlines alone.
void DeferAcceptUntilData(int, int) {}

void SetSocketTimeouts(int fd, int timeoutMs) {
  if (timeoutMs <= 0) return;
  DWORD ms = static_cast<DWORD>(timeoutMs);
  setsockopt(Handle(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  setsockopt(Handle(fd), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

int AcceptNonBlocking(int listenFd, sockaddr_in& peer) {
  int len = sizeof peer;
  SOCKET s = accept(Handle(listenFd), reinterpret_cast<sockaddr*>(&peer), &len);
  if (s == INVALID_SOCKET) return -1;
  // An accepted socket inherits the listening socket's non-blocking mode;
  // it is set again so that nothing depends on that.
  SetBlocking(s, false);
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return Narrow(s);
}

long SendSome(int fd, const char* data, size_t size) {
  int chunk = static_cast<int>(std::min<size_t>(size, INT_MAX));
  int n = send(Handle(fd), data, chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long ReceiveSome(int fd, char* data, size_t size) {
  int chunk = static_cast<int>(std::min<size_t>(size, INT_MAX));
  int n = recv(Handle(fd), data, chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool ShutdownSending(int fd) { return shutdown(Handle(fd), SD_SEND) == 0; }

bool ShutdownReceiving(int fd) { return shutdown(Handle(fd), SD_RECEIVE) == 0; }

bool ShutdownBoth(int fd) { return shutdown(Handle(fd), SD_BOTH) == 0; }

bool NothingArrivedYet(int fd) {
  // The accepted sockets are non-blocking: a peek that would wait fails.
  char probe;
  return recv(Handle(fd), &probe, 1, MSG_PEEK) == SOCKET_ERROR &&
         WSAGetLastError() == WSAEWOULDBLOCK;
}

// Windows keeps no time of the last data received that a program may ask.
long long SinceLastDataMs(int) { return -1; }

// Windows sets no per-process limit on sockets below the ceiling.
size_t ConnectionTableSize(size_t ceiling, size_t) { return ceiling; }

// One UDP socket bound to the loopback address and connected to itself: a
// datagram sent on it makes it readable.
bool OpenWakeChannel(int& readFd, int& writeFd) {
  SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof self;
  if (bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 || !SetBlocking(s, false)) {
    closesocket(s);
    return false;
  }
  int fd = Narrow(s);
  if (fd < 0) return false;
  readFd = writeFd = fd;
  return true;
}

void CloseWakeChannel(int readFd, int) { closesocket(Handle(readFd)); }

void WakeChannel(int writeFd) {
  char b = 1;
  send(Handle(writeFd), &b, 1, 0);
}

void DrainWakeChannel(int readFd) {
  char drain[16];
  while (recv(Handle(readFd), drain, sizeof drain, 0) > 0) {
  }
}

}  // namespace quorin
