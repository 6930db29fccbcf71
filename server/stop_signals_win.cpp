// StopSignalWatcher on Windows: a console control handler. Ctrl+C, Ctrl+Break
// and the closing of the console window stop the listener as SIGINT and
// SIGTERM do on Linux; the system runs the handler on a thread of its own.
#include "stop_signals.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorin {

namespace {

struct ConsoleStop {
  std::function<void()> onSignal;
  std::function<void()> afterStop;
  std::mutex mutex;
  std::condition_variable done;
  bool stopping = false;
  bool finished = false;
};

std::atomic<ConsoleStop*> g_watcher{nullptr};

BOOL WINAPI ConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  ConsoleStop* impl = g_watcher.load();
  if (!impl) return FALSE;
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->stopping) return TRUE;  // one stop at a time
    impl->stopping = true;
  }
  if (impl->onSignal) impl->onSignal();
  StopOwnListener();
  if (impl->afterStop) impl->afterStop();
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->finished = true;
  }
  impl->done.notify_all();
  return TRUE;
}

}  // namespace

struct StopSignalWatcher::Impl : ConsoleStop {};

StopSignalWatcher::StopSignalWatcher(std::function<void()> onSignal,
                                     std::function<void()> afterStop)
    : impl_(new Impl) {
  impl_->onSignal = std::move(onSignal);
  impl_->afterStop = std::move(afterStop);
  g_watcher.store(impl_);
  SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

StopSignalWatcher::~StopSignalWatcher() {
  SetConsoleCtrlHandler(ConsoleControl, FALSE);
  g_watcher.store(nullptr);
  {
    // A stop in progress is let finish, so its lines precede the caller's.
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->done.wait(lock, [this] { return !impl_->stopping || impl_->finished; });
  }
  delete impl_;
}

}  // namespace quorin
