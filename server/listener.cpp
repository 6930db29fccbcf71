#include "listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "diag_log.h"
#include "log_recovery.h"
#include "request_handler.h"
#include "send_request.h"
#include "server_environment.h"
#include "winsock_manager.h"

namespace {

std::atomic<int> g_stopWriteFd{-1};
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_running{false};

// Bytes kept of an over-long request: enough to know it is too long.
constexpr size_t kKeepBytes = kMaxRequestBytes + 1;
// An over-long request is drained up to this much so the reply is not lost
// to a reset; anything beyond is simply dropped.
constexpr size_t kDrainLimit = 64 * 1024;

std::string ErrLine(const char* fmt, int err) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, err);
  return buf;
}

std::string PeerLine(const std::string& peer, const char* fmt, int err) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, peer.c_str(), err);
  return buf;
}

long long NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum class ReadResult { Complete, Failed, TimedOut };

// Reads the whole request up to the client's shutdown, within the deadline.
ReadResult ReadRequest(int fd, long long deadline, std::string& data, int& err) {
  char buf[4096];
  size_t total = 0;
  for (;;) {
    long long left = deadline - NowMs();
    if (left <= 0) return ReadResult::TimedOut;
    struct pollfd p {fd, POLLIN, 0};
    int pr = poll(&p, 1, static_cast<int>(left));
    if (pr < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return ReadResult::Failed;
    }
    if (pr == 0) return ReadResult::TimedOut;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return ReadResult::Complete;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      err = errno;
      return ReadResult::Failed;
    }
    total += static_cast<size_t>(n);
    if (data.size() < kKeepBytes) {
      size_t take = std::min(static_cast<size_t>(n), kKeepBytes - data.size());
      data.append(buf, take);
    }
    if (total > kDrainLimit) return ReadResult::Complete;  // far too long: answer now
  }
}

bool SendAll(int fd, const char* p, size_t len, long long deadline, int& err) {
  while (len > 0) {
    long long left = deadline - NowMs();
    if (left <= 0) {
      err = ETIMEDOUT;
      return false;
    }
    struct pollfd pfd {fd, POLLOUT, 0};
    int pr = poll(&pfd, 1, static_cast<int>(left));
    if (pr < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (pr == 0) {
      err = ETIMEDOUT;
      return false;
    }
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      err = errno;
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Serves one accepted connection. Returns true when the listener must end.
bool ServeConnection(int fd, const sockaddr_in& peerAddr, RequestHandler& handler,
                     const ServeOptions& options) {
  char peerText[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &peerAddr.sin_addr, peerText, sizeof peerText);
  std::string peer = peerText;
  bool loopback = IsLoopbackIPv4(ntohl(peerAddr.sin_addr.s_addr));

  std::string data;
  int err = 0;
  ReadResult rr = ReadRequest(fd, NowMs() + options.connectionTimeoutMs, data, err);
  if (rr == ReadResult::Failed) {
    WriteLog(PeerLine(peer, "[%s] No data is received, recv failed. Error: %d", err));
    close(fd);
    return false;
  }
  if (rr == ReadResult::TimedOut) {
    WriteLog(PeerLine(peer, "[%s] Request not completed within %d ms; connection dropped.",
                      options.connectionTimeoutMs));
    close(fd);
    return false;
  }

  RequestReply reply = handler.Handle(data.data(), data.size(), loopback, peer);
  std::string bytes = reply.text;
  if (reply.withNul) bytes.push_back('\0');
  if (!bytes.empty() &&
      !SendAll(fd, bytes.data(), bytes.size(), NowMs() + options.connectionTimeoutMs, err)) {
    WriteLog(PeerLine(peer, "[%s] Sending data to the client failed. Error: %d", err));
  }
  if (shutdown(fd, SHUT_RDWR) < 0 && errno != ENOTCONN) {
    WriteLog(PeerLine(peer, "[%s] shutdown failed. Error: %d", errno));
  }
  close(fd);
  return reply.endListener;
}

bool TransientAcceptError(int e) {
  return e != EBADF && e != EINVAL && e != ENOTSOCK && e != EOPNOTSUPP && e != EFAULT;
}

}  // namespace

void RequestListenerStop() {
  g_stopRequested.store(true);
  int fd = g_stopWriteFd.load();
  if (fd >= 0) {
    char b = 1;
    ssize_t r = write(fd, &b, 1);
    (void)r;
  }
}

bool ListenerRunning() { return g_running.load(); }

int ServeRequestsWith(SeatPool& pool, RegistryEnvironment& env, const ServeOptions& options,
                      ListenerReadyHook onReady) {
  std::signal(SIGPIPE, SIG_IGN);
  WinSockManager listener;
  listener.socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (listener.socket < 0) {
    WriteLog(ErrLine("Allocating socket failed. Error: %d", errno));
    return 1;
  }
  int one = 1;
  setsockopt(listener.socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(kSeatPort);
  if (bind(listener.socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    WriteLog(ErrLine("Binding socket failed. Error: %d", errno));
    return 1;
  }
  // A deep backlog lets a burst of workstations wait for their turn instead
  // of being turned away while one connection is served.
  if (listen(listener.socket, SOMAXCONN) < 0) {
    WriteLog(ErrLine("Listening to the client failed. Error: %d", errno));
    return 1;
  }

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) < 0) {
    WriteLog(ErrLine("Creating the stop channel failed. Error: %d", errno));
    return 1;
  }
  g_stopWriteFd.store(pipeFds[1]);
  g_running.store(true);

  SessionRegistry registry(pool, env);
  RequestHandler handler(registry, options.console);
  if (onReady) onReady();

  int result = 0;
  for (;;) {
    if (g_stopRequested.exchange(false)) {
      registry.EndAll();
      break;
    }
    struct pollfd fds[2] = {{listener.socket, POLLIN, 0}, {pipeFds[0], POLLIN, 0}};
    int pr = poll(fds, 2, -1);
    if (pr < 0) {
      if (errno == EINTR) continue;
      WriteLog(ErrLine("Waiting for connections failed. Error: %d", errno));
      usleep(100000);
      continue;
    }
    if (fds[1].revents & POLLIN) {
      char drain[16];
      while (read(pipeFds[0], drain, sizeof drain) > 0) {
      }
      continue;  // the flag is checked at the top
    }
    if (!(fds[0].revents & POLLIN)) continue;

    sockaddr_in peer {};
    socklen_t len = sizeof peer;
    int fd = accept4(listener.socket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK) continue;
      WriteLog(PeerLine("0.0.0.0", "[%s] Accepting connection with client failed. Error: %d", e));
      if (!TransientAcceptError(e)) {
        result = 1;
        break;
      }
      usleep(100000);  // out of descriptors or memory: let it ease
      continue;
    }
    if (ServeConnection(fd, peer, handler, options)) break;
  }

  g_stopWriteFd.store(-1);
  g_running.store(false);
  close(pipeFds[0]);
  close(pipeFds[1]);
  return result;
}

int ServeRequests(SeatPool& pool, const ServeOptions& options, ListenerReadyHook onReady) {
  // A day file that a crash left half-written is put right before anyone is
  // served, so the console never shows it cut short.
  RecoverInterruptedLogWrites();
  ServerEnvironment env(options.console);
  return ServeRequestsWith(pool, env, options, onReady);
}
