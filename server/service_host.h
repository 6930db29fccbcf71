// SeatWarden's life as a service. Two threads: the service thread runs
// ServiceMain, which reports the start, serves requests and waits for the
// stop event; the main thread runs the dispatcher, which waits for the stop
// signal (SIGTERM from systemd, or SIGINT) and then runs ServiceControl: it
// sends the end-all request E to the own listener, reports the stop and sets
// the manual-reset stop event. SIGHUP (systemctl reload) has the serving
// thread re-read the seat capacity between two rounds of requests.
//
// Running is reported only once the listener is listening. A listener that
// cannot be set up ends the service with exit code 1, so that the service
// manager sees a failure (and restarts it) instead of a service that serves
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "listener_hooks.h"
#include "manual_reset_event.h"
#include "listener.h"
#include "service_manager.h"
#include "session_registry.h"
#include "status_reporter.h"

namespace quorin {

// How the service serves: as one machine (the default), or as a node of a
// cluster (main.cpp chooses by the settings).
struct ServeWith {
  int (*serve)(SeatPool& pool, const ServeOptions& options) = nullptr;  // null: ServeRequests
  // What `systemctl status` shows; null: FormatSeatStatus.
  std::string (*statusText)(const SeatPool& pool) = nullptr;
};

// The host takes part in the listener's loop as one of its hooks: it
// reports Running once the socket listens, and the seat count with every
// heartbeat.
class ServiceHost : private ListenerHooks {
 public:
  ServiceHost(SeatPool& pool, StatusReporter& reporter, ServeWith with = {});
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // The service thread's whole life.
  void ServiceMain();
  // The stop control, on the main thread.
  void ServiceControlStop();
  // Logs "ServiceStop" and sets the stop event.
  void ServiceStop();
  // The reload control (SIGHUP), on the main thread: the serving loop
  // re-reads the seat capacity at its next heartbeat, ending no session.
  void ServiceControlReload() { reloadRequested_.store(true); }
  // 0 after an orderly stop, 1 when the listener could not be set up.
  int exitCode() const { return exitCode_; }

 private:
  // Reports a state; a failed report stops the service.
  Status ReportStatus(ServiceState state, uint32_t exitCode, uint32_t checkPoint, uint32_t waitHint);
  // ListenerHooks, on the service thread.
  void OnListening() override;
  void OnHeartbeat() override;

  SeatPool& pool_;
  StatusReporter& reporter_;
  ServeWith with_;
  ManualResetEvent stopEvent_;  // exists from the start, so an early stop is never lost
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> reloadRequested_{false};
  int exitCode_ = 0;
  bool running_ = false;      // service thread only
  std::string lastSeatStatus_;  // service thread only
};

// What `systemctl status` shows while the service runs, e.g.
// "3 of 10 seats in use, 7 free".
std::string FormatSeatStatus(const SeatPool& pool);

// Runs the service when the service manager started the process: the
// service thread, and the wait for the stop signal on the calling thread.
// False, at once, when the process was not started as a service. On return
// `exitCode` holds the process's exit code.
bool RunServiceDispatcher(SeatPool& pool, StatusReporter& reporter, int& exitCode,
                          ServeWith with = {});

}  // namespace quorin
