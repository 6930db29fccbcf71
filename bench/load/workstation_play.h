// Plays many workstations against one server with a few client threads.
//
// Workstation i states the address 10.a.b.c (i spelled in base 256) and the
// name "wsI|userI". Each client thread owns every T-th workstation and moves
// them round-robin through their script:
//  - Lifecycle: acquire (I), `keepAlives` keep-alives (S) spaced
//    `keepAliveIntervalMs` apart for that workstation, then release (D);
//    a fraction `crashFraction` of the sessions ends without a release, as a
//    workstation that crashed (it acquires again later, as after a reboot).
//  - KeepAliveOnly: S for every workstation in turn (the steady state of a
//    network of holders; acquire them first with AcquireAll).
//  - AcquireRelease: I then D at once (each cycle logs one session and two
//    usage samples).
// A run stops by itself after `seconds` or `maxRequests`, whichever first.
#pragma once

#include <cstdint>
#include <string>

#include "latency_stats.h"
#include "load_client.h"

namespace quorin {

enum class PlayMode { Lifecycle, KeepAliveOnly, AcquireRelease };

struct PlayOptions {
  PlayMode mode = PlayMode::Lifecycle;
  int workstations = 1000;
  int firstWorkstation = 0;   // index of the first one played
  int threads = 4;
  int keepAlives = 3;
  int keepAliveIntervalMs = 0;
  double crashFraction = 0.05;
  double seconds = 5;
  uint64_t maxRequests = 0;   // 0: bounded by time only
  uint32_t seed = 1;
};

struct PlayResult {
  LatencyStats stats;
  double seconds = 0;
  uint64_t sessions = 0;   // seats granted
  uint64_t refused = 0;    // I answered -1
  uint64_t crashed = 0;    // sessions abandoned without release
  uint64_t requests() const { return stats.Total(); }
};

std::string WorkstationAddress(int index);
std::string WorkstationName(int index);

PlayResult PlayWorkstations(const LoadTarget& target, const PlayOptions& options);

// Acquires a seat for workstations [first, first + count), `threads` at a time.
PlayResult AcquireAll(const LoadTarget& target, int first, int count, int threads);

}  // namespace quorin
