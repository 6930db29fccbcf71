// Turns SIGINT/SIGTERM into the orderly stop of the listener: a watcher
// thread waits for either signal, sends the end-all request E to the own
// listener (repeating it briefly while it cannot get through), falls back to
// RequestListenerStop() when it never does, then runs `afterStop`.
#pragma once

#include <functional>

namespace quorin {

class StopSignalWatcher {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread (call before any other
  // thread starts, so that every thread inherits the mask) and starts the
  // watcher. `onSignal` runs first on the watcher thread (e.g. a console line).
  StopSignalWatcher(std::function<void()> onSignal, std::function<void()> afterStop);
  // Waits for a stop already under way to finish, else ends the watcher.
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  struct Impl;
  Impl* impl_;
};

// Sends E to 127.0.0.1:41583 until it is answered "0" or the listener is no
// longer running, at most `attempts` times; then, if the listener still runs,
// asks it to stop directly. Returns true when E was answered.
bool StopOwnListener(int attempts = 20);

}  // namespace quorin
