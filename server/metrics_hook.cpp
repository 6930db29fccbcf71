#include "metrics_hook.h"

#include <ctime>

#include "diag_log.h"

namespace quorin {

namespace {

int64_t SteadyMs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

MetricsHook::MetricsHook(ServerMetrics& metrics, SessionRegistry& registry,
                         const MetricsSettings* settings)
    : metrics_(metrics), registry_(registry), settings_(settings) {}

MetricsHook::~MetricsHook() = default;

void MetricsHook::Publish(bool force) {
  const auto now = std::chrono::steady_clock::now();
  metrics_.Update(registry_, SteadyMs(now));
  metrics_.Publish(registry_, registry_.Environment().Tick(), static_cast<int64_t>(std::time(nullptr)),
                   force);
  lastPublished_ = now;
}

void MetricsHook::OnListening() {
  Publish(/*force=*/true);
  if (!settings_ || !settings_->enabled) return;
  endpoint_ = std::make_unique<MetricsEndpoint>(metrics_);
  Status started = endpoint_->Start(*settings_);
  if (!started.ok()) WriteLog(started.message());
}

void MetricsHook::OnHeartbeat() {
  if (std::chrono::steady_clock::now() - lastPublished_ >= std::chrono::seconds(1)) Publish(false);
}

void MetricsHook::OnConnectionAccepted(const std::string&) { metrics_.SetOpenConnections(++open_); }

void MetricsHook::OnConnectionClosed(const std::string&, ConnectionEnd end) {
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
    default:
      break;
  }
}

void MetricsHook::OnTurnDurable(size_t requests, std::chrono::steady_clock::duration took) {
  metrics_.CountTurn(requests, Seconds(took));
  metrics_.Update(registry_, SteadyMs(std::chrono::steady_clock::now()));
}

void MetricsHook::OnRequestServed(const ServedRequest& request) {
  metrics_.CountRequest(request.code, request.result, Seconds(request.duration));
}

}  // namespace quorin
