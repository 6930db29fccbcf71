/*
 * The Linux StopSignalWatcher. A thread waiting in sigwait takes the first SIGINT or SIGTERM, runs
 * onSignal, sends E through StopOwnListener, runs afterStop and ends. A SIGUSR2 from the
 * destructor ends it without a stop.
 */
#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "listener.h"

namespace quorin {

struct StopSignalWatcher::Impl {
  std::thread thread;
  sigset_t set;
  std::atomic<bool> signalled{false};
};

StopSignalWatcher::StopSignalWatcher(std::function<void()> onSignal,
                                     std::function<void()> afterStop)
    : impl_(new Impl) {
  sigemptyset(&impl_->set);
  sigaddset(&impl_->set, SIGINT);
  sigaddset(&impl_->set, SIGTERM);
  sigaddset(&impl_->set, SIGUSR2);  // private wake-up for the destructor
  // Threads started after this inherit the mask, so only sigwait receives these signals, not a
  // default handler.
  pthread_sigmask(SIG_BLOCK, &impl_->set, nullptr);
  impl_->thread = std::thread([this, onSignal, afterStop] {
    int sig = 0;
    while (sigwait(&impl_->set, &sig) == 0) {
      if (sig == SIGUSR2) return;
      // Set before the stop runs, so the destructor joins the thread instead of interrupting it.
      impl_->signalled.store(true);
      if (onSignal) onSignal();
      StopOwnListener();
      if (afterStop) afterStop();
      return;
    }
  });
}

StopSignalWatcher::~StopSignalWatcher() {
  if (impl_->thread.joinable()) {
    // A stop in progress is let finish, so its lines precede the caller's.
    if (!impl_->signalled.load()) pthread_kill(impl_->thread.native_handle(), SIGUSR2);
    impl_->thread.join();
  }
  delete impl_;
}

}  // namespace quorin
