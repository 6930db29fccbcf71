// MetricsEndpoint: the seat server's monitoring endpoint over HTTP.
//
//   GET /metrics          Prometheus text exposition
//   GET /api/v1/status    JSON: capacity, in use, free, holders, version, start
//   GET /api/v1/holders   JSON: every registered workstation
//
// Served by libmicrohttpd on a thread of its own, from what the serving
// thread published in ServerMetrics: a scrape never waits for the serving
// thread and the serving thread never waits for a scrape. A peer that is
// neither loopback nor in the allow-list is closed as soon as it is
// accepted, before anything is read. Connections are bounded in number (in
// all and per peer), in time and in memory: a request head larger than the
// per-connection memory is refused by the library, a silent or slow client
// is dropped after its time-out, and a large holders document is rendered
// once per publication and shared by the replies that send it. A slow
// client cannot keep others out: when the table, or its peer's share, is
// full, a newcomer takes the place of the oldest connection whose request
// has not arrived whole, or whose reply has stalled (or that lies idle
// between requests) for longer than kStalledReplyMs; only when none can
// give way is the newcomer closed.
#pragma once

#include <memory>
#include <string>

#include "metrics_settings.h"
#include "server_metrics.h"
#include "status.h"

namespace quorin {

// How long a reply may take to go out (or a connection lie idle after its
// reply) before the connection gives way to a newcomer when room is short.
constexpr long long kStalledReplyMs = 1000;

struct MetricsLimits {
  unsigned connections = 64;        // open at once, in all
  unsigned perPeer = 8;             // open at once from one address
  unsigned timeoutSeconds = 10;     // idle time before a connection is closed
  size_t connectionMemory = 16384;  // request head and buffers per connection
};

class MetricsEndpoint {
 public:
  explicit MetricsEndpoint(const ServerMetrics& metrics);
  ~MetricsEndpoint();
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // Starts listening as `settings` say (nothing when they turn it off).
  Status Start(const MetricsSettings& settings, const MetricsLimits& limits = {});
  void Stop();
  bool Running() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The settings of seatwarden.conf in the settings folder. Not ok (endpoint
// off) when they are malformed.
Status ReadMetricsSettings(MetricsSettings& out);

}  // namespace quorin
