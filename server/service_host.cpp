/*
 * Runs the service thread's life. ServiceMain reports three StartPending checkpoints, serves
 * requests with the host registered as a listener hook, and reports Stopped with its exit code at
 * the end. OnListening reports Running once the socket listens, and OnHeartbeat applies a pending
 * reload and passes on the seat text. On the main thread, ServiceControlStop sets stopRequested_,
 * sends E, reports StopPending and sets the stop event that ServiceMain waits on.
 */
#include "service_host.h"

#include "diag_log.h"
#include "listener.h"
#include "seat_capacity.h"
#include "stop_signals.h"

namespace quorin {

namespace {
constexpr uint32_t kStartWaitHintMs = 5000;
constexpr uint32_t kStopWaitHintMs = 5000;
}  // namespace

ServiceHost::ServiceHost(SeatPool& pool, StatusReporter& reporter, ServeWith with)
    : pool_(pool), reporter_(reporter), with_(with) {}

Status ServiceHost::ReportStatus(ServiceState state, uint32_t exitCode, uint32_t checkPoint,
                                 uint32_t waitHint) {
  Status reported = reporter_.Report(state, exitCode, checkPoint, waitHint);
  // Any failed report sets the stop event, so that ServiceMain's later stop check sees it.
  if (!reported.ok()) ServiceStop();
  return reported;
}

void ServiceHost::ServiceStop() {
  WriteLogUnrationed("ServiceStop");
  stopEvent_.Set();
}

void ServiceHost::OnListening() {
  // A stop that arrived before the socket listened must not be answered with Running.
  if (stopRequested_.load()) return;
  // If Running cannot be reported, the listener is asked to stop. ReportStatus has already set the
  // stop event.
  if (!ReportStatus(ServiceState::Running, 0, 0, 0)) {
    RequestListenerStop();
    return;
  }
  running_ = true;
  // OnListening runs again each time serving restarts. Clearing the last text makes the first
  // heartbeat after that send the seat status.
  lastSeatStatus_.clear();
  OnHeartbeat();
}

void ServiceHost::OnHeartbeat() {
  if (!running_ || stopRequested_.load()) return;
  // exchange clears the flag as it reads it, so two SIGHUPs between heartbeats give only one
  // re-read.
  if (reloadRequested_.exchange(false)) {
    // On the serving thread, between two rounds: the pool is this thread's.
    int32_t capacity = 0;
    Status read = ObtainSeatCapacity(nullptr, capacity);
    WriteLogUnrationed(read.ok() ? ResizeSeatPool(pool_, capacity)
                                 : "Reload: " + read.message() + " The capacity stays " +
                                       std::to_string(pool_.capacity) + ".");
  }
  std::string text = with_.statusText ? with_.statusText(pool_) : FormatSeatStatus(pool_);
  // An unchanged text is passed as "", which still counts as a heartbeat.
  if (text == lastSeatStatus_) {
    reporter_.Heartbeat("");
  } else {
    lastSeatStatus_ = text;
    reporter_.Heartbeat(text);
  }
}

std::string FormatSeatStatus(const SeatPool& pool) {
  // Seats in use are capacity minus pool.free, e.g. capacity 10 and free 7 give "3 of 10 seats in
  // use".
  return std::to_string(pool.capacity - pool.free) + " of " + std::to_string(pool.capacity) +
          " seats in use, " + std::to_string(FreeSeats(pool)) + " free";
}

void ServiceHost::ServiceMain() {
  // && stops at the first failed report. Then started is false, serving is skipped and Stopped is
  // reported at once.
  bool started = ReportStatus(ServiceState::StartPending, 0, 1, kStartWaitHintMs) &&
                 ReportStatus(ServiceState::StartPending, 0, 2, kStartWaitHintMs) &&
                 ReportStatus(ServiceState::StartPending, 0, 3, kStartWaitHintMs);
  if (started) {
    std::string version;
    GetProgramVersion(version);
    WriteLogUnrationed("");
    WriteLogUnrationed("Version: " + version);
    WriteLogUnrationed("service_main::Starting service");
    ServeOptions options;
    options.console = false;
    options.hooks.push_back(this);
    for (;;) {
      if ((with_.serve ? with_.serve(pool_, options) : ServeRequests(pool_, options)) != 0) {
        WriteLogUnrationed("service_main::No listening socket; the service ends with a failure.");
        exitCode_ = 1;
        break;
      }
      // The end-all came from a stop. ServiceControlStop sets the event only after reporting
      // StopPending, so waiting here keeps Stopped after StopPending.
      if (stopRequested_.load() || stopEvent_.IsSet()) {
        stopEvent_.Wait();
        break;
      }
      // An end-all request that no stop sent (seatctl, say): the sessions
      // are gone, but the service keeps serving.
      WriteLogUnrationed("service_main::End-all request without a stop; listening again.");
    }
  }
  WriteLogUnrationed("service_main::Cleanup");
  // Reached on every path, also after a failed start; its result is not checked.
  reporter_.Report(ServiceState::Stopped, static_cast<uint32_t>(exitCode_), 0, kStopWaitHintMs);
  WriteLogUnrationed("terminate");
}

void ServiceHost::ServiceControlStop() {
  // Set before E is sent, so the serving loop treats the resulting end-all as a stop, and
  // OnListening reports no Running.
  stopRequested_.store(true);
  // E ends the sessions on the listener's own thread; when it cannot get
  // through (not yet up, or gone), StopOwnListener tells the listener directly.
  StopOwnListener();
  reporter_.Report(ServiceState::StopPending, 0, 1, 0);
  ServiceStop();
}

}  // namespace quorin
