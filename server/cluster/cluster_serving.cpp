/*
 * Runs the seat server as one cluster node by restarting the listener in terms, each with a fresh
 * Term. The node, the day logs and the etcd client are built once and outlive every term. A Term
 * is the listener's fence, a hook and, for a standby, the source of its status answers. At each
 * heartbeat the Term ticks the node. When the node's role changes, or a commit is refused, the
 * Term asks the listener to stop, and ServeCluster's loop begins the next term in the new role.
 */
#include "cluster_serving.h"

#include "diag_log.h"
#include "group_commit.h"
#include "log_names.h"
#include "request_handler.h"
#include "seat_protocol.h"
#include "server_environment.h"
#include "system_time.h"

namespace quorin {

namespace {

// How often the node's clock runs while serving.
constexpr int kTickMs = 200;
// Diagnostic lines per minute (as the single server's listener allows).
constexpr unsigned kClusterLogLinesPerMinute = 600;

// One term of the listener, and the node's part in its loop.
class Term : public ServingTerm, public ListenerHooks, public TurnFence, public StandbyCopy {
 public:
  Term(ClusterNode& node, SeatPool& pool, ServerMetrics* metrics, void (*status)(const std::string&))
      : node_(node), pool_(pool), metrics_(metrics), status_(status) {}

  bool roleChanged() const { return roleChanged_; }

  // Runs at the start of every term. Holders are kept when the term ends, so a change of role ends
  // no session. A leader's term sets the fence first, so that FinishTurn's turn (the holders put
  // back, minus those Sweep dropped) is committed to etcd before anything else is served.
  void Begin(GroupCommit& commit, SessionRegistry& registry, RequestHandler& handler) override {
    handler_ = &handler;
    ShowRole();
    handler.SetKeepHoldersAtEnd(true);
    if (node_.role() != ClusterRole::Leader) {
      handler.SetStandby(this);
      commit.SetFence(this);  // a standby commits nothing
      return;
    }
    commit.SetFence(this);
    // The node calls PoolText with this Term at each commit, so it reads this term's pool.
    node_.SetPoolText(&PoolText, this);
    std::vector<JournalHolder> holders;
    for (const auto& kv : node_.state().holders) holders.push_back(kv.second);
    commit.PutBack(registry, holders);
    // Drops the changes PutBack recorded, so holders already in etcd are not committed a second
    // time.
    registry.TakeChanges();  // the cluster holds them already
    if (!holders.empty())
      WriteLog("Cluster: " + std::to_string(holders.size()) + " holders put back from the cluster state.");
    registry.Sweep();  // holders whose idle limit passed meanwhile
    commit.FinishTurn(registry);
  }

  // On a refusal, refused_ is set so the listener's next TurnRefused sees it. The term is also
  // ended, so the refused turn gets no answer.
  bool CommitTurn(const std::vector<JournalHolder>& put, const std::vector<std::string>& removed,
                  const std::vector<LogEvent>& entries) override {
    if (node_.CommitTurn(put, removed, entries)) return true;
    refused_ = true;
    EndTerm();
    return false;
  }

  void OnListening() override { OnHeartbeat(); }
  void OnHeartbeat() override {
    // Tick returns true when the role changed. ShowRole runs after it, so the handler and the
    // metrics already carry the new role.
    if (node_.Tick(MonotonicMs())) EndTerm();
    ShowRole();
    if (status_) status_(node_.StatusText(pool_));
  }
  bool TurnRefused() override {
    // Read-and-clear: each refusal is reported to the listener once.
    bool refused = refused_;
    refused_ = false;
    return refused;
  }

  // Prefers the text the leader committed with its last turn. Without one, the free seats are
  // derived from the Active holders: with capacity 10 and 3 Active holders this gives
  // FormatSeatStatus(7, 10).
  std::string SeatStatusText() override {
    if (!node_.state().pool.empty()) return node_.state().pool;
    int32_t active = 0;
    for (const auto& kv : node_.state().holders) active += kv.second.record.status == Active ? 1 : 0;
    return FormatSeatStatus(pool_.capacity - active, pool_.capacity);
  }
  std::vector<SessionRecord> Holders() override {
    std::vector<SessionRecord> out;
    for (const auto& kv : node_.state().holders) out.push_back(kv.second.record);
    return out;
  }
  std::vector<HolderView> HolderViews() override {
    std::vector<HolderView> out;
    for (const auto& [address, h] : node_.state().holders) {
      HolderView v;
      v.address = h.record.address;
      v.name = h.record.name;
      v.count = h.record.count;
      v.status = h.record.status;
      v.startUnix = static_cast<int64_t>(FromLocalSystemTime(h.record.startTime));
      // lastActiveMs is in milliseconds; the division gives whole seconds.
      v.lastActivityUnix = h.lastActiveMs / 1000;
      out.push_back(std::move(v));
    }
    return out;
  }
  StatusView Seats() override {
    SeatStatusReply seats;
    // Parses the text back, so both branches of SeatStatusText give the same numbers here.
    ParseSeatStatus(SeatStatusText(), seats);
    return MakeStatusView(HolderViews(), seats.free, seats.capacity, ServerIdentity());
  }

 private:
  // A static trampoline for the node's plain function pointer; `self` is the Term registered in
  // Begin.
  static std::string PoolText(void* self) {
    Term* t = static_cast<Term*>(self);
    return FormatSeatStatus(t->pool_.free, t->pool_.capacity);
  }
  // The role J and the monitoring endpoint name.
  void ShowRole() {
    ServingRole role = ServingRole::Joining;
    if (node_.role() == ClusterRole::Leader) role = ServingRole::Leader;
    if (node_.role() == ClusterRole::Standby) role = ServingRole::Standby;
    if (handler_) handler_->SetRole(role);
    if (metrics_) metrics_->SetRole(role);
  }
  void EndTerm() {
    // Only the first call requests the stop. For example, a refused commit followed by a heartbeat
    // that also reports the change stops the listener once.
    if (roleChanged_) return;
    roleChanged_ = true;
    RequestListenerStop();
  }

  ClusterNode& node_;
  SeatPool& pool_;
  ServerMetrics* metrics_;
  RequestHandler* handler_ = nullptr;
  void (*status_)(const std::string&);
  bool refused_ = false;
  bool roleChanged_ = false;
};

}  // namespace

std::string ClusterAppliedPath() { return GetLogFolder(true) + "SeatWardenCluster.applied"; }

int ServeCluster(SeatPool& pool, const ClusterSettings& settings, const ServeOptions& options,
                 void (*status)(const std::string& text)) {
  ServerEnvironment env(options.console);
  // Repairs interrupted day-log writes before anything else writes to them.
  env.DayLogs().RecoverInterruptedWrites();
  DayLogsEntryWriter dayLogs(env.DayLogs());
  EtcdClient etcd(settings.etcd);
  ClusterStore store(etcd, settings.prefix, settings.node);
  ClusterNode node(settings, store, dayLogs, ClusterAppliedPath());
  SetLogRation(kClusterLogLinesPerMinute);
  WriteLog("Cluster: node \"" + settings.node + "\" starts with etcd at " +
           settings.etcd.endpoints.front() + (settings.etcd.endpoints.size() > 1 ? " and others" : "") + ".");

  ServerMonitoring monitoring;
  int result = 0;
  for (;;) {
    // Each term starts with every seat free.
    pool.free = pool.capacity;
    ServeOptions termOptions = monitoring.With(options);
    Term term(node, pool, termOptions.metrics, status);
    termOptions.term = &term;
    // Placed first, so the node ticks and `status` runs before the hooks of `options`.
    termOptions.hooks.insert(termOptions.hooks.begin(), &term);
    termOptions.heartbeatMs = kTickMs;
    int rc = ServeRequestsWith(pool, env, termOptions, nullptr, &node);
    if (rc != 0) {
      result = 1;
      break;
    }
    // A term that ended without a role change was stopped by E or a signal.
    if (!term.roleChanged()) break;  // E or a stop
  }
  // Revokes the lease, so another node can take the leadership at once.
  node.Leave();
  SetLogRation(0);
  return result;
}

}  // namespace quorin
