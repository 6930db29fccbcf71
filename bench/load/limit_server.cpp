/*
 * Runs a one-thread loopback TCP server that answers each accepted connection with a fixed reply
 * once the client has shut its sending side, then counts it. The constructor binds an ephemeral
 * port, reads the chosen port back with getsockname and starts Run; the destructor wakes Run
 * through the stop pipe and joins the thread before closing any descriptor.
 */
#include "limit_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quorin {

LimitServer::LimitServer(std::string reply) : reply_(std::move(reply)) {
  // The NUL becomes part of reply_, so the send in Run transmits it with the text.
  reply_.push_back('\0');
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
      listen(listenFd_, SOMAXCONN) < 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) < 0 ||
      pipe2(stopPipe_, O_CLOEXEC) < 0) {
    throw std::runtime_error("limit server: cannot listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LimitServer::~LimitServer() {
  char b = 1;
  if (write(stopPipe_[1], &b, 1) < 0) {
  }
  thread_.join();
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

void LimitServer::Run() {
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins over a waiting connection, which is then left unaccepted.
    if (fds[1].revents) return;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Same reading rule as the seat server: everything up to the client's shutdown.
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      // Received bytes are discarded; only end of stream or an error other than EINTR ends the
      // read.
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_RDWR);
    close(fd);
    served_.fetch_add(1);
  }
}

}  // namespace quorin
