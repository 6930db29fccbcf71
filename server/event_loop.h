// EventLoop: one thread's wait for ready descriptors, and nothing else.
//
// The loop knows file descriptors, the longest it may sleep, and the three
// moments of a round: before the wait, right after it, and after the ready
// descriptors were handled. It knows nothing of requests, peers or logs:
// what a readable or writable descriptor means is the business of the
// procedure registered with it, and what happens between waits is the
// business of the `Rounds` given to Run.
//
// A round: Rounds::BeforeWait (which also says how long the wait may last),
// the wait, Rounds::AfterWait, one call of each ready descriptor's procedure
// in the order the kernel reported them, Rounds::AfterEvents. Stop(code)
// ends Run with that code as soon as the procedure or moment that called it
// returns; the remaining ready descriptors of the round are left alone.
//
// Not thread-safe: every call but the constructor is made on the thread
// that runs the loop, from inside a procedure or a moment of a round.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "status.h"

namespace quorin {

class EventLoop {
 public:
  // Interest in a descriptor: any combination, or kNone to keep it
  // registered but asleep.
  static constexpr uint32_t kNone = 0;
  static constexpr uint32_t kReadable = 1;  // data, or the peer's end
  static constexpr uint32_t kWritable = 2;

  // Called with the descriptor that is ready.
  using FileProc = std::function<void(int fd)>;

  // The caller's part of every round.
  class Rounds {
   public:
    virtual ~Rounds() = default;
    // Before each wait: the longest wait in milliseconds, or -1 to wait
    // until a descriptor is ready. May call Stop.
    virtual int BeforeWait() = 0;
    // Right after each wait, whether or not anything is ready.
    virtual void AfterWait() {}
    // After the round's ready descriptors were handled. May call Stop.
    virtual void AfterEvents() {}
  };

  EventLoop() = default;
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Creates the kernel's wait set; must succeed before anything else.
  Status Open();

  // Registers `fd` with its interest and procedure; the failure (its code the
  // errno value) when the kernel refuses, and the descriptor is then not
  // registered.
  Status Add(int fd, uint32_t interest, FileProc proc);
  // Changes the interest of a registered descriptor.
  Status SetInterest(int fd, uint32_t interest);
  // Forgets `fd` and its procedure; call it right before closing `fd`.
  void Remove(int fd);

  // Runs rounds until Stop; returns the code given to Stop. A failed wait
  // other than an interruption writes one diagnostic line, pauses a tenth
  // of a second and goes on.
  int Run(Rounds& rounds);
  void Stop(int code);
  // True once Stop was called in this run.
  bool Stopping() const { return stopped_; }

 private:
  int epfd_ = -1;
  bool stopped_ = false;
  int code_ = 0;
  std::vector<FileProc> procs_;  // by descriptor
  // By descriptor, where the wait set is built anew for every wait (the
  // Windows loop over WSAPoll) rather than kept by the kernel.
  std::vector<uint32_t> interests_;
};

}  // namespace quorin
