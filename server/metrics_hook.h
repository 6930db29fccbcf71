// MetricsHook: the monitoring endpoint's place among the listener's hooks.
//
// On the listener's thread it counts connections, requests and turns into
// ServerMetrics, refreshes the seat figures after every turn and, about once
// a second while a reader of the holders came within the last minute,
// publishes a copy of the holders when they changed (a reader after a quiet
// minute gets one at the next heartbeat). It opens the
// endpoint (metrics_endpoint.h) when the seat port listens and closes it
// with itself. Nothing here waits for a reader of the figures.
#pragma once

#include <memory>

#include "listener_hooks.h"
#include "metrics_endpoint.h"
#include "request_handler.h"
#include "server_metrics.h"
#include "session_registry.h"

namespace quorin {

class MetricsHook : public ListenerHooks {
 public:
  // `settings` null: no endpoint (the figures are still kept).
  MetricsHook(ServerMetrics& metrics, SessionRegistry& registry, const MetricsSettings* settings);
  ~MetricsHook() override;

  // A cluster standby: the seats and holders shown are the copy's (not
  // owned; null: the registry's).
  void SetStandby(StandbyCopy* copy) { copy_ = copy; }

  void OnListening() override;
  void OnHeartbeat() override;
  void OnConnectionAccepted(const std::string& peer) override;
  void OnConnectionClosed(const std::string& peer, ConnectionEnd end) override;
  void OnTurnDurable(size_t requests, MonotonicClock::duration took) override;
  void OnRequestServed(const ServedRequest& request) override;

 private:
  void Publish(bool force);
  void UpdateSeats(int64_t nowMs);

  ServerMetrics& metrics_;
  SessionRegistry& registry_;
  const MetricsSettings* settings_;
  StandbyCopy* copy_ = nullptr;
  std::unique_ptr<MetricsEndpoint> endpoint_;
  size_t open_ = 0;
  int64_t lastPublished_ = 0;  // MonotonicMs of the last publication
  int64_t lastBeat_ = 0;       // of the last refresh of the seat figures
};

}  // namespace quorin
