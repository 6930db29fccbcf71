/*
 * Implements the portable socket calls over Linux sockets. Thin wrappers set close-on-exec and
 * non-blocking at creation, and predicates classify errno values. Connections are probed through a
 * recv peek and TCP_INFO. The connection table is sized from the descriptor limit, and a
 * non-blocking pipe serves as the wake channel. The functions keep no state of their own and act
 * only on the descriptors they are given.
 */
#include "socket_calls.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "diag_log.h"

namespace quorin {

int SocketError() { return errno; }

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

bool Interrupted(int err) { return err == EINTR; }

bool ConnectionAborted(int err) { return err == ECONNABORTED; }

bool NotConnected(int err) { return err == ENOTCONN; }

bool ListeningSocketBroken(int err) {
  return err == EBADF || err == EINVAL || err == ENOTSOCK || err == EOPNOTSUPP || err == EFAULT;
}

int TimedOutError() { return ETIMEDOUT; }

int OpenStreamSocket(bool nonBlocking) {
  // Flags in the type argument set close-on-exec and non-blocking in the same call, so there is no
  // moment in which a forked child could inherit the socket.
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0),
                  IPPROTO_TCP);
}

void CloseSocket(int fd) { ::close(fd); }

void ClaimListeningAddress(int fd) {
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

void DeferAcceptUntilData(int fd, int seconds) {
  setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}

void SetSocketTimeouts(int fd, int timeoutMs) {
  if (timeoutMs <= 0) return;
  struct timeval tv {};
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int AcceptNonBlocking(int listenFd, sockaddr_in& peer) {
  socklen_t len = sizeof peer;
  return accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

long SendSome(int fd, const char* data, size_t size) {
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
  return ::send(fd, data, size, MSG_NOSIGNAL);
}

long ReceiveSome(int fd, char* data, size_t size) { return ::recv(fd, data, size, 0); }

bool ShutdownSending(int fd) { return ::shutdown(fd, SHUT_WR) == 0; }

bool ShutdownReceiving(int fd) { return ::shutdown(fd, SHUT_RD) == 0; }

bool ShutdownBoth(int fd) { return ::shutdown(fd, SHUT_RDWR) == 0; }

bool NothingArrivedYet(int fd) {
  char probe;
  // MSG_PEEK leaves the byte queued for the real receive, and MSG_DONTWAIT keeps the probe from
  // waiting on a blocking socket. A closed peer reads 0, so it counts as arrived.
  return recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && WouldBlock(errno);
}

long long SinceLastDataMs(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) < 0) return -1;
  return info.tcpi_last_data_recv;
}

size_t ConnectionTableSize(size_t ceiling, size_t reserve) {
  rlimit lim {};
  // 256 when the limit cannot be read.
  if (getrlimit(RLIMIT_NOFILE, &lim) < 0) return 256;
  if (lim.rlim_cur != lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // An unlimited hard limit is capped at 1<<20, that is 1048576.
    if (raised.rlim_cur == RLIM_INFINITY) raised.rlim_cur = 1 << 20;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  rlim_t soft = lim.rlim_cur;
  // For example, a soft limit of 1024 with reserve 32 gives 992. With reserve 1010, 1024 is not
  // above 1026, so the cap is 16 and the line below is logged.
  size_t cap = soft > reserve + 16 ? static_cast<size_t>(soft - reserve) : 16;
  if (soft <= reserve + 16) {
    WriteLog("The descriptor limit of " + std::to_string(static_cast<unsigned long long>(soft)) +
             " leaves room for only 16 connections at once.");
  }
  return std::min(cap, ceiling);
}

bool OpenWakeChannel(int& readFd, int& writeFd) {
  int fds[2];
  // Non-blocking ends, so that a write to a full pipe never stalls its thread and draining stops
  // once the pipe is empty.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0) return false;
  readFd = fds[0];
  writeFd = fds[1];
  return true;
}

void CloseWakeChannel(int readFd, int writeFd) {
  close(readFd);
  close(writeFd);
}

void WakeChannel(int writeFd) {
  char b = 1;
  // A failed write to a full pipe is ignored, since a wake is already pending.
  ssize_t r = write(writeFd, &b, 1);
  (void)r;
}

void DrainWakeChannel(int readFd) {
  char drain[16];
  // Reads until the pipe is empty, so one wait wakes once for any number of WakeChannel calls
  // before it.
  while (read(readFd, drain, sizeof drain) > 0) {
  }
}

}  // namespace quorin
