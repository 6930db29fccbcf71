/*
 * Opens IPv4 TCP connections to the seat server's fixed address and port from a source address the
 * caller chooses, and runs one blocking request and reply over such a connection. ExchangeFrom
 * gets its socket from ConnectFrom in blocking mode, so its send and each receive are limited by
 * the 5 s time-outs set there.
 */
#include "lan_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace quorin {

int ConnectFrom(const std::string& source, bool nonblocking) {
  int fd = socket(AF_INET, SOCK_STREAM | (nonblocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  if (!nonblocking) {
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  sockaddr_in src{};
  src.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &src.sin_addr);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(41583);
  inet_pton(AF_INET, "192.0.2.1", &dst.sin_addr);
  // Binding before connect fixes the source address the server sees. A non-blocking connect that
  // reports EINPROGRESS is still under way, so the socket is kept rather than closed.
  if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) < 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) < 0 &&
       !(nonblocking && errno == EINPROGRESS))) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ExchangeFrom(const std::string& source, const std::string& request, std::string& reply) {
  reply.clear();
  int fd = ConnectFrom(source, false);
  if (fd < 0) return false;
  bool ok = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
            shutdown(fd, SHUT_WR) == 0;
  char buf[512];
  ssize_t n;
  // recv returning 0 is the server's close and ends the loop. A negative return, a time-out
  // included, ends it with failure.
  while (ok && (n = recv(fd, buf, sizeof buf, 0)) != 0) {
    if (n < 0) ok = false;
    else reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace quorin
