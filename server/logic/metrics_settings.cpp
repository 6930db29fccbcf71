/*
 * Turns the two metrics settings into a MetricsSettings and tests peers against it.
 * ParseMetricsSettings fills the address, port and allow-list. MetricsPeerAllowed matches a
 * host-order peer against loopback and the masked networks. MetricsListenText prints the address
 * and port back for messages.
 */
#include "metrics_settings.h"

#include <strings.h>

#include <cerrno>

#include "paths.h"
#include "socket_calls.h"

namespace quorin {

namespace {

bool ParseIPv4(const std::string& text, uint32_t& hostOrder) {
  in_addr a {};
  if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  hostOrder = ntohl(a.s_addr);
  return true;
}

bool IsLoopback(uint32_t hostOrder) { return (hostOrder >> 24) == 127; }

Status Invalid(const std::string& text) {
  return Status::Error(EINVAL, text + " The metrics endpoint stays off.");
}

}  // namespace

Status ParseMetricsSettings(const std::string& listen, const std::string& allow,
                            MetricsSettings& out) {
  MetricsSettings s;
  if (strcasecmp(listen.c_str(), "off") == 0) {
    s.enabled = false;
    out = s;
    return Status::Ok();
  }
  // From here on, each error return leaves `out` as the defaults with the endpoint off; only the
  // final step copies the parsed settings over it.
  out = MetricsSettings{};
  out.enabled = false;
  if (!listen.empty()) {
    std::string host = listen;
    const size_t colon = listen.rfind(':');
    if (colon != std::string::npos) {
      host = listen.substr(0, colon);
      long long port = 0;
      if (!ParseWholeNumber(listen.substr(colon + 1), 1, 65535, port))
        return Invalid("Invalid MetricsListen=" + listen + ": expected off, or an IPv4 address with an optional port from 1 to 65535.");
      s.port = static_cast<unsigned short>(port);
    }
    if (!ParseIPv4(host, s.address))
      return Invalid("Invalid MetricsListen=" + listen + ": expected off, or an IPv4 address with an optional port from 1 to 65535.");
  }
  std::string item;
  auto take = [&](const std::string& text) -> bool {
    AllowedNetwork n;
    int bits = 32;
    std::string host = text;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
      long long b = 0;
      if (!ParseWholeNumber(text.substr(slash + 1), 0, 32, b)) return false;
      bits = static_cast<int>(b);
      host = text.substr(0, slash);
    }
    uint32_t a = 0;
    if (!ParseIPv4(host, a)) return false;
    n.mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    n.network = a & n.mask;
    s.allow.push_back(n);
    return true;
  };
  // Running one index past the end feeds a final comma, so the last item is taken like the others.
  // Runs of separators leave an empty item, which is skipped.
  for (size_t i = 0; i <= allow.size(); ++i) {
    const char c = i < allow.size() ? allow[i] : ',';
    if (c == ',' || c == ' ' || c == '\t') {
      if (!item.empty() && !take(item))
        return Invalid("Invalid MetricsAllow=" + allow + ": \"" + item + "\" is not an IPv4 network such as 192.168.1.0/24.");
      item.clear();
    } else {
      item += c;
    }
  }
  if (!IsLoopback(s.address) && s.allow.empty())
    return Invalid("MetricsListen=" + listen + " is not a loopback address, and no MetricsAllow= names the networks that may connect.");
  out = s;
  return Status::Ok();
}

bool MetricsPeerAllowed(const MetricsSettings& settings, uint32_t hostOrderPeer) {
  if (IsLoopback(hostOrderPeer)) return true;
  for (const AllowedNetwork& n : settings.allow)
    if ((hostOrderPeer & n.mask) == n.network) return true;
  return false;
}

std::string MetricsListenText(const MetricsSettings& settings) {
  in_addr a {};
  a.s_addr = htonl(settings.address);
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(settings.port);
}

}  // namespace quorin
