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

// The same target reached from a loopback address of 127.0.0.0/8 that no
// earlier call in this process handed out: every client thread is a host of
// its own, as the workstations of a LAN are, so that the server's per-host
// limits see many hosts and not one. Each connection a run closes stays in
// TIME_WAIT for a minute on its address pair; a client that went on from the
// same address would soon have the kernel search long for a free port (one
// sequential client then measured about 150 requests a second instead of
// 3000), so a client takes a fresh address every kConnectionsPerSource
// connections and every run starts on fresh ones.
LoadTarget FromClient(const LoadTarget& target);
constexpr int kConnectionsPerSource = 4096;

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
