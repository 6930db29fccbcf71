/*
 * Serves the monitoring figures over HTTP from a libmicrohttpd daemon whose single internal thread
 * runs every callback below, so State's connection bookkeeping needs no lock. AcceptPolicy filters
 * addresses before a connection exists. NotifyConnection then passes each opened and closed
 * connection to Started and Closed, which ask ConnectionAdmission whether to keep it and which
 * older one to shut. Access stamps each request through RequestArrived before routing by path.
 * Start resets the state before the daemon exists, and Stop clears it only after MHD_stop_daemon
 * has ended the daemon's thread.
 */
#include "metrics_endpoint.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "connection_admission.h"
#include "diag_log.h"
#include "paths.h"
#include "seat_capacity.h"
#include "system_time.h"

namespace quorin {

namespace {

// Connections the library takes beyond the limit, so that newcomers are
// seen (and judged) while the ones that gave way are still being let go.
constexpr unsigned kGivingWaySlack = 16;

// The library calls this when the reply is destroyed; it drops the heap-held reference, so the
// string lives as long as the reply that points into it.
void FreeSharedText(void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }

// A reply whose body is kept alive by a shared pointer until the library
// has sent it.
MHD_Response* SharedTextResponse(std::shared_ptr<const std::string> text) {
  // The shared pointer itself goes on the heap because the library keeps only a void pointer as
  // the free callback's argument.
  auto* holder = new std::shared_ptr<const std::string>(std::move(text));
  MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
      (*holder)->size(), const_cast<char*>((*holder)->data()), &FreeSharedText, holder);
  // With no reply there is no callback to free the holder, so it is released here.
  if (!r) delete holder;
  return r;
}

}  // namespace

namespace {

// How long a reader of the holders waits for the serving thread to copy
// them, after a minute without readers (its heartbeat comes every second).
constexpr int kHoldersWaitMs = 2000;

}  // namespace

// The daemon gets a raw pointer to this as every callback's argument, so it must outlive the
// daemon; the destructor calls Stop before state_ is destroyed.
struct MetricsEndpoint::State {
  const ServerMetrics& metrics;
  MetricsSettings settings;
  MHD_Daemon* daemon = nullptr;
  // The holders document of the last publication, rendered once for all
  // the replies that ask for it (only the library's thread touches these).
  std::shared_ptr<const PublishedState> renderedFrom;
  // Reused while the publication pointer is unchanged, so one rendering serves every holders reply
  // of that publication.
  std::shared_ptr<const std::string> holdersJson;

  // Which connection is taken and which gives way (see the header). Only
  // the library's one thread calls the callbacks that keep these.
  struct Tracked {
    // Kept so GiveWay can shut this socket from inside another connection's callback.
    int fd = -1;
    bool admitted = false;       // counted by the admission
    // Stays -1 until the first request; it is also this connection's key in replying, so that
    // entry must be erased under this value before the value changes.
    long long completedMs = -1;  // when its last request arrived whole
  };
  std::unique_ptr<ConnectionAdmission> admission;
  // Entries outlive a refusal or giving way, with admitted false, until the library reports the
  // close.
  std::unordered_map<int, Tracked> tracked;  // by the identifier in the socket context
  // Ordered by arrival time, so begin() is always the longest-waiting reply, and AgeReplies can
  // stop at the first one still fresh.
  std::set<std::pair<long long, int>> replying;  // (request arrived, identifier)
  // Wraps to 0 after INT32_MAX rather than overflowing an int.
  int nextId = 0;

  explicit State(const ServerMetrics& m) : metrics(m) {}

  // Connections whose reply has taken longer than kStalledReplyMs (or that
  // lie idle since) give way again.
  void AgeReplies(long long nowMs) {
    // Example: a request that arrived at 5000 ms stays protected until a newcomer is judged at
    // 6000 ms or later, when 5000 + 1000 <= 6000 and the connection can be chosen to give way
    // again.
    while (!replying.empty() && replying.begin()->first + kStalledReplyMs <= nowMs) {
      admission->GivesWayAgain(replying.begin()->second);
      replying.erase(replying.begin());
    }
  }

  // Closes a connection the library still holds: it sees the end at its
  // next read and lets it go.
  void GiveWay(int id) {
    auto it = tracked.find(id);
    if (it == tracked.end()) return;
    admission->Remove(id);
    replying.erase({it->second.completedMs, id});
    it->second.admitted = false;
    // shutdown, not close: the library still owns the descriptor and closes it itself when its
    // next read sees the end, after which Closed erases the entry.
    shutdown(it->second.fd, SHUT_RDWR);
  }

  void Started(MHD_Connection* connection, void** socketContext) {
    const MHD_ConnectionInfo* fdInfo =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* addrInfo =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // Only IPv4 peers are tracked; returning without a socket context leaves Closed nothing to
    // undo, and the admission never counts such a connection.
    if (!fdInfo || !addrInfo || !addrInfo->client_addr ||
        addrInfo->client_addr->sa_family != AF_INET)
      return;
    const uint32_t peer =
        ntohl(reinterpret_cast<const sockaddr_in*>(addrInfo->client_addr)->sin_addr.s_addr);
    const int id = nextId;
    nextId = nextId == INT32_MAX ? 0 : nextId + 1;
    *socketContext = reinterpret_cast<void*>(static_cast<intptr_t>(id) + 1);
    Tracked& t = tracked[id];
    t.fd = fdInfo->connect_fd;
    const long long now = MonotonicMs();
    // Ageing first lets replies that stalled since the last arrival serve as victims for this
    // newcomer.
    AgeReplies(now);
    using Kind = ConnectionAdmission::Decision::Kind;
    const ConnectionAdmission::Decision d = admission->Admit(peer, now);
    // A refused connection keeps its tracked entry with admitted false, so Closed later erases it
    // without touching the admission.
    if (d.kind == Kind::kRefusePeerFull || d.kind == Kind::kRefuseTableFull) {
      shutdown(t.fd, SHUT_RDWR);
      return;
    }
    // The victim's place in the admission is freed before the newcomer is added.
    if (d.victim >= 0) GiveWay(d.victim);
    admission->Add(id, peer, now);
    t.admitted = true;
  }

  void Closed(void* socketContext) {
    if (!socketContext) return;
    // Undoes the id + 1 encoding made by Started.
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(socketContext) - 1);
    auto it = tracked.find(id);
    if (it == tracked.end()) return;
    // Only admitted connections are still in the admission and replying; GiveWay already removed a
    // connection that gave way, and a refused one was never added.
    if (it->second.admitted) {
      admission->Remove(id);
      replying.erase({it->second.completedMs, id});
    }
    tracked.erase(it);
  }

  // A request arrived whole: its connection no longer gives way, until its
  // reply stalls.
  void RequestArrived(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context) return;
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(info->socket_context) - 1);
    auto it = tracked.find(id);
    if (it == tracked.end() || !it->second.admitted) return;
    // The old entry is erased under its previous time before the new time is stamped; otherwise a
    // stale key would stay for AgeReplies to act on.
    replying.erase({it->second.completedMs, id});
    it->second.completedMs = MonotonicMs();
    replying.emplace(it->second.completedMs, id);
    admission->Completed(id);
  }

  std::shared_ptr<const std::string> HoldersDocument() {
    std::shared_ptr<const PublishedState> published =
        metrics.AwaitHolders(MonotonicMs(), kHoldersWaitMs);
    // Compared by pointer: an unchanged publication reuses the rendered string, and a new one is
    // rendered once. The test for a missing string covers the first call and the first call after
    // Stop.
    if (published != renderedFrom || !holdersJson) {
      holdersJson = std::make_shared<const std::string>(HoldersJson(published->holders));
      renderedFrom = std::move(published);
    }
    return holdersJson;
  }
};

namespace {

// Runs before a connection is created; MHD_NO makes the library close the socket unread. The
// length check keeps the cast to sockaddr_in within the bytes given.
MHD_Result AcceptPolicy(void* cls, const sockaddr* addr, socklen_t len) {
  auto* state = static_cast<MetricsEndpoint::State*>(cls);
  if (!addr || addr->sa_family != AF_INET || len < static_cast<socklen_t>(sizeof(sockaddr_in)))
    return MHD_NO;
  const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
  return MetricsPeerAllowed(state->settings, ntohl(in->sin_addr.s_addr)) ? MHD_YES : MHD_NO;
}

void NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                      MHD_ConnectionNotificationCode toe) {
  auto* state = static_cast<MetricsEndpoint::State*>(cls);
  if (toe == MHD_CONNECTION_NOTIFY_STARTED)
    state->Started(connection, socketContext);
  else if (toe == MHD_CONNECTION_NOTIFY_CLOSED)
    state->Closed(*socketContext);
}

// A null response, from a failed creation, returns MHD_NO, and the library then closes the
// connection. MHD_destroy_response drops only this function's reference; the queued reply keeps
// its own until it is sent.
MHD_Result Reply(MHD_Connection* connection, unsigned status, MHD_Response* response,
                 const char* contentType) {
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_Result r = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return r;
}

// MHD_RESPMEM_PERSISTENT makes the library point at the text without copying it, so only strings
// that outlive the reply, such as literals, may be passed.
MHD_Result Plain(MHD_Connection* connection, unsigned status, const char* text) {
  MHD_Response* response =
      MHD_create_response_from_buffer(std::strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
  return Reply(connection, status, response, "text/plain; charset=utf-8");
}

MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*uploadData*/, size_t* uploadDataSize,
                  void** /*connectionState*/) {
  auto* state = static_cast<MetricsEndpoint::State*>(cls);
  // Called before the method or path is checked, so even a refused method or an unknown path stops
  // the connection from giving way.
  state->RequestArrived(connection);
  const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
  const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  *uploadDataSize = 0;  // a body is never wanted: discarded
  // HEAD takes the same route as GET below.
  if (!get && !head) {
    MHD_Response* response = MHD_create_response_from_buffer(
        std::strlen("Only GET and HEAD.\n"), const_cast<char*>("Only GET and HEAD.\n"),
        MHD_RESPMEM_PERSISTENT);
    if (response) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response, "text/plain; charset=utf-8");
  }
  if (std::strcmp(url, "/metrics") == 0) {
    // Rendered afresh on every scrape from the figures of this moment, unlike the holders
    // document.
    auto text = std::make_shared<const std::string>(state->metrics.Exposition(MonotonicMs()));
    return Reply(connection, MHD_HTTP_OK, SharedTextResponse(std::move(text)),
                 "text/plain; version=0.0.4; charset=utf-8");
  }
  if (std::strcmp(url, "/api/v1/status") == 0) {
    auto text = std::make_shared<const std::string>(StatusJson(state->metrics.Status()));
    return Reply(connection, MHD_HTTP_OK, SharedTextResponse(std::move(text)), "application/json");
  }
  if (std::strcmp(url, "/api/v1/holders") == 0) {
    return Reply(connection, MHD_HTTP_OK, SharedTextResponse(state->HoldersDocument()),
                 "application/json");
  }
  return Plain(connection, MHD_HTTP_NOT_FOUND,
               "Not found. Paths: /metrics, /api/v1/status, /api/v1/holders\n");
}

}  // namespace

MetricsEndpoint::MetricsEndpoint(const ServerMetrics& metrics)
    : state_(std::make_unique<State>(metrics)) {}

MetricsEndpoint::~MetricsEndpoint() { Stop(); }

// Calling Stop first makes a second Start a restart: the old daemon and its bookkeeping are gone
// before the new one exists. A disabled setting leaves nothing running and is not an error.
Status MetricsEndpoint::Start(const MetricsSettings& settings, const MetricsLimits& limits) {
  Stop();
  if (!settings.enabled) return Status::Ok();
  state_->settings = settings;
  // Rebuilt on each start so counts from a previous run cannot carry over.
  state_->admission = std::make_unique<ConnectionAdmission>(limits.connections, 0, limits.perPeer);
  state_->tracked.clear();
  state_->replying.clear();
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(settings.address);
  addr.sin_port = htons(settings.port);
  // Cleared so that a failure which leaves errno unset can be told apart; EADDRINUSE is reported
  // then.
  errno = 0;
  // With the defaults the library takes up to 64 + 16 = 80 sockets, so a 65th newcomer still
  // reaches Started and can displace a stalled one while the admission counts only 64.
  state_->daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, settings.port, &AcceptPolicy, state_.get(),
      &Access, state_.get(), MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_CONNECTION_LIMIT,
      limits.connections + kGivingWaySlack, MHD_OPTION_NOTIFY_CONNECTION, &NotifyConnection,
      state_.get(), MHD_OPTION_CONNECTION_TIMEOUT, limits.timeoutSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits.connectionMemory, MHD_OPTION_LISTEN_BACKLOG_SIZE, 64, MHD_OPTION_STRICT_FOR_CLIENT, 1,
      MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, MHD_OPTION_END);
  if (!state_->daemon) {
    const int e = errno ? errno : EADDRINUSE;
    std::string why = "The metrics endpoint could not listen on " + MetricsListenText(settings) +
                      ": " + std::strerror(e) + ".";
    if (e == EPERM) {
      why += " A service may bind only the ports its unit's SocketBindAllow= names (41583 and "
             "41584 in the packaged unit); a drop-in allows another.";
    }
    return Status::Error(e, why);
  }
  return Status::Ok();
}

void MetricsEndpoint::Stop() {
  // MHD_stop_daemon returns after the library's thread has ended, so the clears below cannot race
  // a callback.
  if (state_->daemon) {
    MHD_stop_daemon(state_->daemon);
    state_->daemon = nullptr;
  }
  state_->tracked.clear();
  state_->replying.clear();
  state_->renderedFrom.reset();
  state_->holdersJson.reset();
}

bool MetricsEndpoint::Running() const { return state_->daemon != nullptr; }

Status ReadMetricsSettings(MetricsSettings& out) {
  std::string listen, allow;
  // The read results are not checked; ParseMetricsSettings alone decides whether the two strings
  // make valid settings.
  ReadSettingValue(GetSeatConfigFile(), "MetricsListen", listen);
  ReadSettingValue(GetSeatConfigFile(), "MetricsAllow", allow);
  return ParseMetricsSettings(listen, allow, out);
}

}  // namespace quorin
