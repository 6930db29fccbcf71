/*
 * Feeds the listener's events into ServerMetrics on the listener's own thread and decides when the
 * holders are copied for readers. Publish refreshes the seat figures and publishes the holders,
 * from the standby copy when one is set and otherwise from the registry. It then stamps
 * lastPublished_ and lastBeat_, which OnHeartbeat compares against to pace later copies.
 * OnListening publishes once before the endpoint starts, so its first reply already has figures.
 */
#include "metrics_hook.h"

#include "diag_log.h"
#include "listener.h"
#include "system_time.h"

namespace quorin {

namespace {

// Fractional seconds: 1500 ms gives 1.5.
double Seconds(MonotonicClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

MetricsHook::MetricsHook(ServerMetrics& metrics, SessionRegistry& registry,
                         const MetricsSettings* settings)
    : metrics_(metrics), registry_(registry), settings_(settings) {
  // The wake lets a reader asking for holders cut short the listener's wait, so OnHeartbeat can
  // answer it promptly.
  metrics_.SetHoldersAskedWake([] { WakeListener(); });
}

MetricsHook::~MetricsHook() = default;

void MetricsHook::UpdateSeats(int64_t nowMs) {
  if (copy_)
    metrics_.UpdateSeats(copy_->Seats(), nowMs);
  else
    metrics_.Update(registry_, nowMs);
}

void MetricsHook::Publish(bool force) {
  const int64_t now = MonotonicMs();
  UpdateSeats(now);
  if (copy_)
    metrics_.PublishHolders(copy_->HolderViews());
  else
    metrics_.Publish(registry_, registry_.Environment().Tick(), WallClockMs() / 1000, force);
  metrics_.HoldersCurrent(now);
  lastPublished_ = now;
  lastBeat_ = now;
}

void MetricsHook::OnListening() {
  Publish(/*force=*/true);
  if (!settings_ || !settings_->enabled) return;
  endpoint_ = std::make_unique<MetricsEndpoint>(metrics_);
  Status started = endpoint_->Start(*settings_);
  // A failed start is only logged: the listener keeps serving, and the endpoint reports not
  // running.
  if (!started.ok()) WriteLog(started.message());
}

void MetricsHook::OnHeartbeat() {
  const int64_t now = MonotonicMs();
  // A reader waiting for the holders gets them at once; while readers come
  // they are copied about once a second; with none, only the seat figures
  // are refreshed.
  if (metrics_.HoldersAskedAfter(lastPublished_)) {
    Publish(false);
  } else if (now - lastBeat_ >= 1000) {
    if (metrics_.HoldersWanted(now))
      Publish(false);
    else
      UpdateSeats(now);
    lastBeat_ = now;
  }
}

void MetricsHook::OnConnectionAccepted(const std::string&) { metrics_.SetOpenConnections(++open_); }

void MetricsHook::OnConnectionClosed(const std::string&, ConnectionEnd end) {
  // The guard keeps the count from wrapping below zero if a close arrives with no matching accept.
  if (open_ > 0) --open_;
  metrics_.SetOpenConnections(open_);
  switch (end) {
    case ConnectionEnd::kRefused:
      metrics_.CountDropped(ConnectionDrop::Refused);
      break;
    case ConnectionEnd::kEvicted:
      metrics_.CountDropped(ConnectionDrop::Evicted);
      break;
    case ConnectionEnd::kTimedOut:
      metrics_.CountDropped(ConnectionDrop::TimedOut);
      break;
    // Other ends are not counted as drops.
    default:
      break;
  }
}

void MetricsHook::OnTurnDurable(size_t requests, MonotonicClock::duration took) {
  metrics_.CountTurn(requests, Seconds(took));
  UpdateSeats(MonotonicMs());
}

void MetricsHook::OnRequestServed(const ServedRequest& request) {
  metrics_.CountRequest(request.code, request.result, Seconds(request.duration));
}

}  // namespace quorin
