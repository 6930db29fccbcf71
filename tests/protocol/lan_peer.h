// A LAN host as the hostile-peer tests and the abuse benchmark play it: TCP
// connections to the seat server at 192.0.2.1:41583 from a chosen source
// address of 192.0.2.0/24, which must be on the loopback device of the
// network namespace the program runs in.
#pragma once

#include <string>

namespace quorin {

// A connection from `source`. A blocking one has every step bounded by 5 s
// and is connected on return; a non-blocking one may still be connecting.
// -1 on failure.
int ConnectFrom(const std::string& source, bool nonblocking);

// One request from `source`: sent whole, the sending side shut, the reply
// read to the server's close, every step bounded by 5 s, so that a stalled
// server fails the caller instead of hanging it. False when any step fails.
bool ExchangeFrom(const std::string& source, const std::string& request, std::string& reply);

}  // namespace quorin
