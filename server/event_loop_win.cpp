/*
 * Runs the event loop over WSAPoll: Add, SetInterest and Remove only edit the per-descriptor
 * tables `procs_` and `interests_`, and each round of Run builds a fresh poll set from them,
 * waits, then calls the procedures of the sockets reported ready. Stop only sets a flag and a
 * code, which Run checks after every moment and every procedure, so a stop takes effect as soon as
 * its caller returns.
 */
#include "event_loop.h"

#include <winsock2.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "diag_log.h"

namespace quorin {

// Windows has no kernel wait set that a program keeps: every wait hands
// WSAPoll the registered sockets with their interests, built from
// `interests_`; `epfd_` only marks the loop as open.

namespace {

std::string WaitFailedLine(int err) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Waiting for connections failed. Error: %d", err);
  return buf;
}

SHORT PollEvents(uint32_t interest) {
  SHORT events = 0;
  if (interest & EventLoop::kReadable) events |= POLLRDNORM;
  if (interest & EventLoop::kWritable) events |= POLLWRNORM;
  return events;
}

}  // namespace

EventLoop::~EventLoop() = default;

Status EventLoop::Open() {
  // Zero rather than a handle: it only ends the -1 that makes Add refuse.
  epfd_ = 0;
  return Status::Ok();
}

Status EventLoop::Add(int fd, uint32_t interest, FileProc proc) {
  if (fd < 0) return Status::Error(EBADF, "No descriptor to wait for");
  if (epfd_ < 0) return Status::Error(EBADF, "Cannot wait for a descriptor: the loop is not open");
  const size_t at = static_cast<size_t>(fd);
  // Both tables grow together so one index serves each; adding fd 5 to empty tables makes them six
  // long, slots 0 to 4 empty with kNone.
  if (procs_.size() <= at) {
    procs_.resize(at + 1);
    interests_.resize(at + 1, kNone);
  }
  procs_[at] = std::move(proc);
  interests_[at] = interest;
  return Status::Ok();
}

Status EventLoop::SetInterest(int fd, uint32_t interest) {
  // An empty procedure marks a slot never added or since removed, so only registered sockets can
  // take an interest.
  if (fd < 0 || static_cast<size_t>(fd) >= procs_.size() || !procs_[static_cast<size_t>(fd)])
    return Status::Error(EBADF, "Cannot change what is waited for on a descriptor");
  interests_[static_cast<size_t>(fd)] = interest;
  return Status::Ok();
}

void EventLoop::Remove(int fd) {
  if (fd >= 0 && static_cast<size_t>(fd) < procs_.size()) {
    procs_[static_cast<size_t>(fd)] = nullptr;
    interests_[static_cast<size_t>(fd)] = kNone;
  }
}

void EventLoop::Stop(int code) {
  stopped_ = true;
  code_ = code;
}

int EventLoop::Run(Rounds& rounds) {
  stopped_ = false;
  std::vector<WSAPOLLFD> set;
  for (;;) {
    int timeout = rounds.BeforeWait();
    if (stopped_) return code_;
    set.clear();
    for (size_t fd = 0; fd < procs_.size(); ++fd) {
      // Asleep descriptors and removed slots stay out of the poll set.
      if (!procs_[fd] || interests_[fd] == kNone) continue;
      WSAPOLLFD entry{};
      entry.fd = static_cast<SOCKET>(fd);
      entry.events = PollEvents(interests_[fd]);
      set.push_back(entry);
    }
    int n = 0;
    if (set.empty()) {
      // With nothing to poll the timeout is slept instead, so rounds keep their spacing; -1 sleeps
      // without end.
      Sleep(timeout < 0 ? INFINITE : static_cast<DWORD>(timeout));
    } else {
      n = WSAPoll(set.data(), static_cast<ULONG>(set.size()), timeout);
    }
    rounds.AfterWait();
    if (stopped_) return code_;
    if (n == SOCKET_ERROR) {
      int err = WSAGetLastError();
      // An interrupted wait starts a new round without a log line; both this and a failed wait
      // skip the procedures and AfterEvents.
      if (err == WSAEINTR) continue;
      WriteLog(WaitFailedLine(err));
      Sleep(100);
      continue;
    }
    for (const WSAPOLLFD& entry : set) {
      if (entry.revents == 0) continue;
      const size_t fd = static_cast<size_t>(entry.fd);
      // A procedure may have closed and forgotten a later socket of this
      // round: it is skipped.
      if (fd >= procs_.size() || !procs_[fd]) continue;
      // A copy, so a procedure that removes or replaces its own registration does not destroy the
      // function while it runs.
      FileProc proc = procs_[fd];
      proc(static_cast<int>(fd));
      if (stopped_) return code_;
    }
    rounds.AfterEvents();
    if (stopped_) return code_;
  }
}

}  // namespace quorin
