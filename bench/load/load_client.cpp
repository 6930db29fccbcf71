/*
 * Builds loopback targets, hands out per-client source addresses and NUL-terminated requests, and
 * performs one timed request per TCP connection: connect, send, shut the writing side, read until
 * the server closes. Each failing step closes the socket and returns ok false with its errno.
 */
#include "load_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace quorin {

LoadTarget LoopbackTarget(uint16_t port) {
  LoadTarget t;
  t.address.sin_family = AF_INET;
  t.address.sin_port = htons(port);
  t.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return t;
}

LoadTarget FromClient(const LoadTarget& target) {
  static std::atomic<uint32_t> handedOut{0};
  LoadTarget t = target;
  // 127.0.1.0 upwards: clear of 127.0.0.1, which the tool itself uses.
  const uint32_t host = 0x7F000100u + handedOut.fetch_add(1) % 0x00FFF000u;
  t.source.s_addr = htonl(host);
  return t;
}

std::string WireRequest(char code, const std::string& argument) {
  std::string r(1, code);
  r += argument;
  r.push_back('\0');
  return r;
}

// With no NUL, find gives npos and the whole reply is returned.
std::string ReplyText(const std::string& reply) { return reply.substr(0, reply.find('\0')); }

Exchanged ExchangeOnce(const LoadTarget& target, const std::string& request, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  Exchanged out;
  auto start = Clock::now();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  // Splits milliseconds into seconds and microseconds, e.g. 5000 gives {5, 0} and 1500 gives {1,
  // 500000}.
  timeval tv {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (target.source.s_addr != 0) {
    sockaddr_in from {};
    from.sin_family = AF_INET;
    from.sin_addr = target.source;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) < 0) {
      out.error = errno;
      close(fd);
      return out;
    }
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target.address), sizeof target.address) < 0) {
    out.error = errno;
    close(fd);
    return out;
  }
  // Shutting the writing side is the end-of-request signal the server reads up to.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0 || shutdown(fd, SHUT_WR) < 0) {
    out.error = errno;
    close(fd);
    return out;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Only an orderly close by the server counts as success.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      close(fd);
      return out;
    }
    out.reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  out.ok = true;
  out.micros =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  return out;
}

}  // namespace quorin
