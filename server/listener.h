// ServeRequests: the seat server's listener loop on TCP port 41583.
//
// The listening socket is opened once (with address reuse) and kept for the
// listener's life. Many connections are read and written at once, each
// bounded by a few seconds for its request and for its reply, while complete
// requests reach the registry one at a time, in the order they completed, on
// this thread: a silent or slow client delays nobody else. A hostile peer
// cannot crowd others out: it holds at most a few dozen connections (its
// oldest incomplete one gives way to its newest), a full table drops the
// oldest incomplete connection of all, incomplete requests get half a second
// while the listener is under such pressure, and the table is sized from the
// descriptor limit (raised to the hard limit at start) less a reserve for
// the log files. Lines about one peer, and refusal entries it causes in the
// session log, are rationed per minute with a summary of the rest. The
// requests completed in one turn of the loop are applied in that order, made
// durable together (group_commit.h), and only then answered. The loop
// returns after serving an E request, or after RequestListenerStop() (then it
// ends every session itself, as E would). Only a failure to set up the
// listening socket ends it early; transient accept errors are logged and the
// loop goes on.
#pragma once

#include "session_registry.h"

namespace quorin {

class RegistryJournal;
class LogEntryWriter;

struct ServeOptions {
  bool console = false;           // request echoes and listings on stdout
  int connectionTimeoutMs = 3000; // whole-connection budget for reads, and for writes
  // Called by the serving loop after every round of events, and at least
  // every heartbeatMs while idle: a sign of life (the service's watchdog)
  // and the moment to publish a changed seat count.
  void (*heartbeat)() = nullptr;
  int heartbeatMs = 1000;
};

// Called once the listening socket is ready (e.g. to report readiness).
using ListenerReadyHook = void (*)();

// Returns 0 after an orderly end (E or a stop request), 1 when the listening
// socket could not be set up.
int ServeRequests(SeatPool& pool, const ServeOptions& options = {},
                  ListenerReadyHook onReady = nullptr);

// Same loop with a given environment (tests, benchmarks). With a journal,
// the holders it kept are put back before the socket opens and every turn is
// journaled; `writer` writes the log entries (without one, the
// environment's LogSession and LogUsage do).
int ServeRequestsWith(SeatPool& pool, RegistryEnvironment& env, const ServeOptions& options,
                      ListenerReadyHook onReady = nullptr, RegistryJournal* journal = nullptr,
                      LogEntryWriter* writer = nullptr);

// Asks a running listener to end from another thread or a signal handler
// (async-signal-safe). Used when the E request cannot get through.
void RequestListenerStop();

// True while a listener loop is running in this process.
bool ListenerRunning();

}  // namespace quorin
