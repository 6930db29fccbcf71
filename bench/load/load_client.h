// The load generator's client: one request per TCP connection, exactly as a
// workstation sends it (code, argument, NUL, then shutdown of the sending
// side), timed from connect to the server's close.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace quorin {

struct LoadTarget {
  sockaddr_in address {};  // where the server listens
  in_addr source {};       // the client's address; 0: any
};

// 127.0.0.1:`port`.
LoadTarget LoopbackTarget(uint16_t port);

// The same target reached from loopback address 127.0.x.y of client
// `client` (0, 1, ...): every client thread is a host of its own, as the
// workstations of a LAN are, so that the server's per-host limits see many
// hosts and not one.
LoadTarget FromClient(const LoadTarget& target, int client);

struct Exchanged {
  bool ok = false;       // connected and read up to the close
  std::string reply;     // bytes received, NULs included
  int64_t micros = 0;    // connect to close
  int error = 0;         // errno of the failed step
};

// `timeoutMs` bounds each blocking step so that a stalled server cannot hang
// a load run.
Exchanged ExchangeOnce(const LoadTarget& target, const std::string& request, int timeoutMs = 5000);

// The request text with its NUL.
std::string WireRequest(char code, const std::string& argument);

// The reply text up to its first NUL.
std::string ReplyText(const std::string& reply);

}  // namespace quorin
