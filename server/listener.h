// ServeRequests: the seat server's listener on TCP port 41583.
//
// Three parts, each in its own file: the EventLoop (event_loop.h) waits for
// ready descriptors; Connections (connections.h) reads requests, hands
// complete ones to the RequestHandler and writes the replies, with
// ConnectionAdmission (connection_admission.h) deciding who is taken and
// who gives way; ListenerHooks (listener_hooks.h) is how the rest of the
// server takes part. This file opens the listening socket, sizes the
// connection table, and plugs the group commit in as the first hook, so
// that the requests completed in one turn of the loop are applied in that
// order, made durable together (group_commit.h), and only then answered.
//
// The listening socket is opened once (with address reuse) and kept for the
// listener's life. Each connection is bounded by a few seconds for its
// request and for its reply. The table is sized from the descriptor limit
// (raised to the hard limit at start) less a reserve for the log files.
// Lines about one peer, and refusal entries it causes in the session log,
// are rationed per minute with a summary of the rest. The loop returns after
// serving an E request, or after RequestListenerStop() (then it ends every
// session itself, as E would). Only a failure to set up the listening socket
// ends it early; transient accept errors are logged and the loop goes on.
#pragma once

#include <vector>

#include "listener_hooks.h"
#include "metrics_settings.h"
#include "server_metrics.h"
#include "session_registry.h"

namespace quorin {

class RegistryJournal;
class LogEntryWriter;
class GroupCommit;
class RequestHandler;

// Cluster mode's part in one run of the listener (cluster_serving.h): a
// leader's term or a standby's.
class ServingTerm {
 public:
  virtual ~ServingTerm() = default;
  // Before the first request is read, in place of the journal's restore:
  // the leader puts back the holders and fences the commit, a standby makes
  // the handler answer from its copy.
  virtual void Begin(GroupCommit& commit, SessionRegistry& registry, RequestHandler& handler) = 0;
};

struct ServeOptions {
  bool console = false;           // request echoes and listings on stdout
  int connectionTimeoutMs = 3000; // whole-connection budget for reads, and for writes
  // Called at every moment of the loop after the group commit, in this
  // order (not owned). With any hook given, the loop wakes at least every
  // heartbeatMs for their OnHeartbeat (the service's watchdog, and the
  // moment to publish a changed seat count).
  std::vector<ListenerHooks*> hooks;
  int heartbeatMs = 1000;
  // Figures for the monitoring endpoint (not owned), counted by a hook
  // after the group commit's; null counts nothing. ServeRequests makes its
  // own when none is given.
  ServerMetrics* metrics = nullptr;
  // With metrics: where the endpoint listens, opened once the seat port
  // listens and closed when the loop ends; null opens none.
  const MetricsSettings* metricsSettings = nullptr;
  // Cluster mode (not owned; null: one machine). A stop then leaves every
  // holder in place for the node that leads next.
  ServingTerm* term = nullptr;
};

// The monitoring figures a server keeps for its life and where their
// endpoint listens (MetricsListen=, MetricsAllow=; a wrong setting is logged
// and leaves the endpoint off): ServeRequests keeps one for its run, a
// cluster node one across its terms.
class ServerMonitoring {
 public:
  ServerMonitoring();
  ServerMonitoring(const ServerMonitoring&) = delete;
  ServerMonitoring& operator=(const ServerMonitoring&) = delete;
  // `options` counting into these figures, unless it gives figures of its own.
  ServeOptions With(const ServeOptions& options);

 private:
  MetricsSettings settings_;
  bool settingsRead_ = false;
  ServerMetrics metrics_;
};

// Returns 0 after an orderly end (E or a stop request), 1 when the listening
// socket could not be set up.
int ServeRequests(SeatPool& pool, const ServeOptions& options = {});

// Same loop with a given environment (tests, benchmarks). With a journal,
// the holders it kept are put back before the socket opens and every turn is
// journaled; `writer` writes the log entries (without one, the
// environment's LogSession and LogUsage do).
int ServeRequestsWith(SeatPool& pool, RegistryEnvironment& env, const ServeOptions& options,
                      RegistryJournal* journal = nullptr, LogEntryWriter* writer = nullptr);

// Asks a running listener to end from another thread or a signal handler
// (async-signal-safe). Used when the E request cannot get through.
void RequestListenerStop();

// Wakes a running listener from another thread for its heartbeat hooks
// (a reader waiting for figures only the serving thread can take).
void WakeListener();

// True while a listener loop is running in this process.
bool ListenerRunning();

}  // namespace quorin
