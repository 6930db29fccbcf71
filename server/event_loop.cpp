/*
 * Waits for descriptors with Linux epoll and calls each ready descriptor's procedure, taken from a
 * table indexed by descriptor number. Open must create the epoll descriptor before Add,
 * SetInterest or Run are used. Run calls the Rounds hooks around every wait, and Stop only sets a
 * flag, which Run checks after each hook and each procedure, returning the stored code.
 */
#include "event_loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "diag_log.h"

namespace quorin {

namespace {

uint32_t KernelEvents(uint32_t interest) {
  uint32_t events = 0;
  // EPOLLRDHUP also wakes a reader when the peer half-closes. Without EPOLLET the events are
  // level-triggered, so unread data is reported again at the next wait.
  if (interest & EventLoop::kReadable) events |= EPOLLIN | EPOLLRDHUP;
  if (interest & EventLoop::kWritable) events |= EPOLLOUT;
  return events;
}

std::string WaitFailedLine(int err) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Waiting for connections failed. Error: %d", err);
  return buf;
}

}  // namespace

EventLoop::~EventLoop() {
  if (epfd_ >= 0) close(epfd_);
}

Status EventLoop::Open() {
  epfd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epfd_ < 0) return Status::Error(errno, WaitFailedLine(errno));
  return Status::Ok();
}

Status EventLoop::Add(int fd, uint32_t interest, FileProc proc) {
  if (fd < 0) return Status::Error(EBADF, "No descriptor to wait for");
  epoll_event ev{};
  ev.events = KernelEvents(interest);
  ev.data.fd = fd;
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0)
    return Status::FromErrno(errno, "Cannot wait for a descriptor");
  // The table grows to the highest descriptor plus one: with size 10, descriptor 300 makes it 301.
  if (procs_.size() <= static_cast<size_t>(fd)) procs_.resize(static_cast<size_t>(fd) + 1);
  procs_[static_cast<size_t>(fd)] = std::move(proc);
  return Status::Ok();
}

Status EventLoop::SetInterest(int fd, uint32_t interest) {
  epoll_event ev{};
  ev.events = KernelEvents(interest);
  ev.data.fd = fd;
  if (epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev) != 0)
    return Status::FromErrno(errno, "Cannot change what is waited for on a descriptor");
  return Status::Ok();
}

void EventLoop::Remove(int fd) {
  // Closing the descriptor takes it out of the wait set; only the
  // procedure needs forgetting, so that a reused number never reaches it.
  if (fd >= 0 && static_cast<size_t>(fd) < procs_.size()) procs_[static_cast<size_t>(fd)] = nullptr;
}

void EventLoop::Stop(int code) {
  stopped_ = true;
  code_ = code;
}

int EventLoop::Run(Rounds& rounds) {
  stopped_ = false;
  std::vector<epoll_event> events(256);
  for (;;) {
    int timeout = rounds.BeforeWait();
    if (stopped_) return code_;
    // A timeout of -1 from BeforeWait waits without limit. Descriptors beyond the 256 slots stay
    // ready for the next round.
    int n = epoll_wait(epfd_, events.data(), static_cast<int>(events.size()), timeout);
    rounds.AfterWait();
    if (stopped_) return code_;
    if (n < 0) {
      if (errno == EINTR) continue;
      WriteLog(WaitFailedLine(errno));
      // Pausing 100 ms keeps a wait that keeps failing from spinning the processor.
      usleep(100000);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      // A procedure may have closed and forgotten a later descriptor of
      // this round: it is skipped.
      if (fd < 0 || static_cast<size_t>(fd) >= procs_.size() || !procs_[static_cast<size_t>(fd)])
        continue;
      // Calling a copy keeps the callable alive even if the procedure removes its own entry or
      // grows the table.
      FileProc proc = procs_[static_cast<size_t>(fd)];
      proc(fd);
      if (stopped_) return code_;
    }
    rounds.AfterEvents();
    if (stopped_) return code_;
  }
}

}  // namespace quorin
