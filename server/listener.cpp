#include "listener.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "connections.h"
#include "diag_log.h"
#include "error_text.h"
#include "event_loop.h"
#include "group_commit.h"
#include "metrics_hook.h"
#include "registry_journal.h"
#include "request_handler.h"
#include "send_request.h"
#include "server_environment.h"
#include "socket_calls.h"
#include "system_time.h"
#include "winsock_manager.h"

namespace quorin {

namespace {

std::atomic<int> g_stopWriteFd{-1};
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_running{false};

// Descriptors kept free of connections: log files, their journals, the
// settings file, the diagnostic log, the peer-owner lookup, the stop channel.
constexpr size_t kDescriptorReserve = 64;
// Connections served at once never exceed this, whatever the descriptor
// limit allows.
constexpr size_t kConnectionCeiling = 16384;
// Diagnostic lines a minute outside the per-peer budgets (a failure met at
// every request writes no more than these).
constexpr unsigned kLogLinesPerMinute = 600;
// How long the kernel holds a connection that has sent nothing yet.
constexpr int kDeferAcceptSeconds = 1;

bool TakeStopRequest() { return g_stopRequested.exchange(false); }

// Log entries of a given environment, for callers that bring their own.
class EnvironmentLogWriter : public LogEntryWriter {
 public:
  explicit EnvironmentLogWriter(RegistryEnvironment& env) : env_(env) {}
  Status WriteAll(const std::vector<LogEvent>& entries) override { return WriteMissing(entries); }
  Status WriteMissing(const std::vector<LogEvent>& entries) override {
    size_t failed = 0;
    for (const LogEvent& e : entries) {
      if (!(e.isSession ? env_.LogSession(e.record) : env_.LogUsage(e.capacity, e.inUse))) ++failed;
    }
    if (failed == 0) return Status::Ok();
    return Status::Error(EIO, std::to_string(failed) + " log entries could not be written.");
  }

 private:
  RegistryEnvironment& env_;
};

// The group commit's place among the hooks: each turn is made durable
// before any of its replies goes out.
class GroupCommitHook : public ListenerHooks {
 public:
  GroupCommitHook(GroupCommit& commit, SessionRegistry& registry)
      : commit_(commit), registry_(registry) {}
  void OnTurnFinished(bool cleanStop) override {
    if (cleanStop)
      commit_.FinishCleanStop(registry_);
    else
      commit_.FinishTurn(registry_);
  }
  bool TurnWaitsForDisk() const override { return commit_.TurnNeedsFlush(registry_); }

 private:
  GroupCommit& commit_;
  SessionRegistry& registry_;
};

// The failure of a socket call, with its diagnostic line as the message.
Status CallFailed(const char* fmt) {
  const int err = SocketError();
  return Status::Error(err, ErrLine(fmt, err));
}

// A socket bound to the seat port on every address.
Status BindSeatPort(WinSockManager& listener) {
  if (!listener.started) return CallFailed("WSAStartup failed. Error: %d");
  listener.socket = OpenStreamSocket(true);
  if (listener.socket < 0) return CallFailed("Allocating socket failed. Error: %d");
  ClaimListeningAddress(listener.socket);
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(kSeatPort);
  if (bind(listener.socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
    return CallFailed("Binding socket failed. Error: %d");
  return Status::Ok();
}

// Opens the bound socket for connections.
Status Listen(int fd) {
  // A deep backlog lets a burst of workstations wait for their turn instead
  // of being turned away while one connection is served.
  if (listen(fd, SOMAXCONN) < 0) return CallFailed("Listening to the client failed. Error: %d");
  // A connection is handed over only once its first bytes (or its end)
  // arrived, or after about kDeferAcceptSeconds: a host that opens
  // connections and stays silent then waits in the kernel, where it costs
  // a few hundred bytes and nothing of this thread, instead of standing in
  // the accept queue in front of the workstations that do send.
  DeferAcceptUntilData(fd, kDeferAcceptSeconds);
  return Status::Ok();
}

}  // namespace

void RequestListenerStop() {
  g_stopRequested.store(true);
  int fd = g_stopWriteFd.load();
  if (fd >= 0) WakeChannel(fd);
}

void WakeListener() {
  int fd = g_stopWriteFd.load();
  if (fd >= 0) WakeChannel(fd);
}

bool ListenerRunning() { return g_running.load(); }

int ServeRequestsWith(SeatPool& pool, RegistryEnvironment& env, const ServeOptions& options,
                      RegistryJournal* journal, LogEntryWriter* writer) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  EnvironmentLogWriter envWriter(env);
  GroupCommit commit(env, writer ? *writer : envWriter, journal, DayLogFlushes::OnOwnThread);
  SessionRegistry registry(pool, commit);

  // The line goes to the diagnostic log; a console run (-debug) also shows
  // it, with the system's text for the code, before the program ends.
  auto failed = [&options](const Status& why) {
    WriteLog(why.message());
    if (options.console)
      std::fprintf(stderr, "%s (%s)\n", why.message().c_str(), ErrorCodeText(why.code()).c_str());
    return 1;
  };
  WinSockManager listener;
  if (Status bound = BindSeatPort(listener); !bound.ok()) return failed(bound);
  // Holders a crash interrupted are back before anyone can connect. The
  // port is bound first, so a second copy of the server started by mistake
  // stops at the bind and never touches the running one's journal.
  if (!options.term) commit.Restore(registry);
  if (Status listening = Listen(listener.socket); !listening.ok()) return failed(listening);

  int wakeRead = -1, wakeWrite = -1;
  if (!OpenWakeChannel(wakeRead, wakeWrite))
    return failed(CallFailed("Creating the stop channel failed. Error: %d"));
  g_stopWriteFd.store(wakeWrite);
  g_running.store(true);

  RequestHandler handler(registry, options.console);
  if (options.term) options.term->Begin(commit, registry, handler);
  GroupCommitHook commitHook(commit, registry);
  std::vector<ListenerHooks*> all{&commitHook};
  std::unique_ptr<MetricsHook> metricsHook;
  if (options.metrics) {
    handler.SetIdentity(&options.metrics->Identity());
    metricsHook = std::make_unique<MetricsHook>(*options.metrics, registry, options.metricsSettings);
    metricsHook->SetStandby(handler.standby());
    all.push_back(metricsHook.get());
  }
  all.insert(all.end(), options.hooks.begin(), options.hooks.end());
  ListenerHookList hooks(std::move(all));
  hooks.OnListening();

  int result = 0;
  {
    EventLoop loop;
    Connections::Settings settings;
    settings.connectionTimeoutMs = options.connectionTimeoutMs;
    settings.heartbeatMs = options.hooks.empty() && !metricsHook ? -1 : options.heartbeatMs;
    settings.capacity = ConnectionTableSize(kConnectionCeiling, kDescriptorReserve);
    Connections connections(loop, listener.socket, wakeRead, handler, hooks, settings,
                            &TakeStopRequest);
    int rc = Connections::kFailed;
    Status opened = loop.Open();
    if (opened.ok()) opened = connections.Start();
    if (opened.ok())
      rc = loop.Run(connections);
    else
      WriteLog(opened.message());
    if (rc == Connections::kStopped) {  // stopped without E: end the sessions as E would
      if (!options.term) registry.EndAll();
      commit.FinishCleanStop(registry);
    }
    result = rc == Connections::kFailed ? 1 : 0;
  }

  // The endpoint's readers may wake the loop: they end before the channel closes.
  metricsHook.reset();
  g_stopWriteFd.store(-1);
  g_running.store(false);
  CloseWakeChannel(wakeRead, wakeWrite);
  return result;
}

namespace {

ServerIdentity ThisServer() {
  ServerIdentity identity;
  GetProgramVersion(identity.version);
  identity.startUnix = WallClockMs() / 1000;
  return identity;
}

}  // namespace

ServerMonitoring::ServerMonitoring() : metrics_(ThisServer()) {}

ServeOptions ServerMonitoring::With(const ServeOptions& options) {
  ServeOptions with = options;
  if (!with.metrics) {
    if (!settingsRead_) {
      settingsRead_ = true;
      Status read = ReadMetricsSettings(settings_);
      if (!read.ok()) WriteLog(read.message());
    }
    with.metrics = &metrics_;
    with.metricsSettings = &settings_;
  }
  return with;
}

int ServeRequests(SeatPool& pool, const ServeOptions& options) {
  // A day file that a crash left half-written is put right before anyone is
  // served, so the console never shows it cut short.
  ServerEnvironment env(options.console);
  env.DayLogs().RecoverInterruptedWrites();
  DayLogsEntryWriter writer(env.DayLogs());
  PosixLogFiles files;
  RegistryJournal journal(RegistryJournal::DefaultPath(), files);
  SetLogRation(kLogLinesPerMinute);
  ServerMonitoring monitoring;
  int result = ServeRequestsWith(pool, env, monitoring.With(options), &journal, &writer);
  SetLogRation(0);  // says how many lines the last minute held back
  return result;
}

}  // namespace quorin
