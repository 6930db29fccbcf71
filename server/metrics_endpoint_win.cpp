// The Windows build serves no monitoring endpoint (libmicrohttpd is not
// built for it): the settings read as turned off, and a start asked for
// anyway says so.
#include "metrics_endpoint.h"

#include <cerrno>

namespace quorin {

struct MetricsEndpoint::State {};

MetricsEndpoint::MetricsEndpoint(const ServerMetrics&) {}

MetricsEndpoint::~MetricsEndpoint() = default;

Status MetricsEndpoint::Start(const MetricsSettings& settings, const MetricsLimits&) {
  if (!settings.enabled) return Status::Ok();
  return Status::Error(ENOTSUP, "The monitoring endpoint is not served by the Windows build.");
}

void MetricsEndpoint::Stop() {}

bool MetricsEndpoint::Running() const { return false; }

Status ReadMetricsSettings(MetricsSettings& out) {
  out = MetricsSettings{};
  out.enabled = false;
  return Status::Ok();
}

}  // namespace quorin
