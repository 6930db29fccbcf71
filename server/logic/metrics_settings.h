// Where the monitoring endpoint listens and whom it answers.
//
// `MetricsListen=` in seatwarden.conf: "off" turns the endpoint off; else an
// IPv4 address with an optional port ("127.0.0.1:41584", "192.168.1.5",
// "0.0.0.0:9584"); unset, 127.0.0.1 on port 41584. `MetricsAllow=`: the
// networks besides loopback that may connect, as "a.b.c.d/len" or single
// addresses, separated by commas or blanks. An address other than loopback
// is taken only together with an allow-list: without one the endpoint stays
// off. A peer outside loopback and the list is closed before a byte of its
// request is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace quorin {

constexpr unsigned short kMetricsPort = 41584;

struct AllowedNetwork {
  uint32_t network = 0;  // host order, masked
  uint32_t mask = 0;     // host order
};

struct MetricsSettings {
  bool enabled = true;
  uint32_t address = 0x7F000001;  // host order
  unsigned short port = kMetricsPort;
  std::vector<AllowedNetwork> allow;
};

// Parses the two values (empty when unset). Not ok, with a message naming
// the setting, when either is malformed or a non-loopback address comes
// without an allow-list; `out` is then the endpoint turned off.
Status ParseMetricsSettings(const std::string& listen, const std::string& allow,
                            MetricsSettings& out);

// Loopback, or inside one of the allowed networks.
bool MetricsPeerAllowed(const MetricsSettings& settings, uint32_t hostOrderPeer);

// "a.b.c.d:port" of the listening address.
std::string MetricsListenText(const MetricsSettings& settings);

}  // namespace quorin
