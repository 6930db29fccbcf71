// StopOwnListener: the E request to the own listener, on every platform.
#include "stop_signals.h"

#include <chrono>
#include <thread>

#include "listener.h"
#include "send_request.h"

namespace quorin {

bool StopOwnListener(int attempts) {
  for (int i = 0; i < attempts; ++i) {
    std::string reply;
    if (SendRequestTo("E", "", reply, RequestErrorSink(), 5000) == RequestOutcome::Answered &&
        reply == "0")
      return true;
    if (!ListenerRunning()) {
      // Not started yet, or already gone: a pending stop makes it end at once.
      RequestListenerStop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  RequestListenerStop();
  return false;
}

}  // namespace quorin
