#include "listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <climits>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "diag_log.h"
#include "group_commit.h"
#include "peer_budget.h"
#include "peer_credentials.h"
#include "registry_journal.h"
#include "request_handler.h"
#include "send_request.h"
#include "server_environment.h"
#include "winsock_manager.h"

namespace quorin {

namespace {

std::atomic<int> g_stopWriteFd{-1};
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_running{false};

// Bytes kept of an over-long request: enough to know it is too long.
constexpr size_t kKeepBytes = kMaxRequestBytes + 1;
// An over-long request is drained up to this much so the reply is not lost
// to a reset; anything beyond is simply dropped.
constexpr size_t kDrainLimit = 64 * 1024;
// Descriptors kept free of connections: log files, their journals, the
// settings file, the diagnostic log, the peer-owner lookup, the stop pipe.
constexpr rlim_t kDescriptorReserve = 64;
// Connections served at once never exceed this, whatever the descriptor
// limit allows.
constexpr size_t kConnectionCeiling = 16384;
// Open connections one peer address may hold; beyond it the peer's oldest
// incomplete connection gives way to its newest.
constexpr size_t kPerPeerConnections = 32;
// Diagnostic lines a minute outside the per-peer budgets (a failure met at
// every request writes no more than these).
constexpr unsigned kLogLinesPerMinute = 600;
// How long the kernel holds a connection that has sent nothing yet.
constexpr int kDeferAcceptSeconds = 1;
// A new connection of a peer with at most this many open is read at once.
constexpr size_t kEagerReadConnections = 4;
// While the table is half full or a peer is being limited, an incomplete
// request gets this long instead of the whole connection budget.
constexpr int kPressureBudgetMs = 500;
// How long a limit keeps the listener under pressure.
constexpr long long kPressureHoldMs = 5000;

std::string ErrLine(const char* fmt, int err) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, err);
  return buf;
}

std::string PeerLine(const std::string& peer, const char* fmt, int err) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, peer.c_str(), err);
  return buf;
}

// One accepted connection: its request arrives, its reply leaves, all
// within one deadline per direction.
struct Connection {
  int fd = -1;
  std::string peer;
  sockaddr_in peerAddress {};
  bool loopback = false;
  std::string in;    // first kKeepBytes bytes of the request
  size_t received = 0;
  std::string out;   // reply bytes still to send
  size_t sent = 0;
  bool writing = false;
  bool endListener = false;
  long long acceptedMs = 0;
  long long deadline = 0;  // for the reply, once writing
};

bool TransientAcceptError(int e) {
  return e != EBADF && e != EINVAL && e != ENOTSOCK && e != EOPNOTSUPP && e != EFAULT;
}

// Whether the owner of a loopback connection's other end may administer.
bool LoopbackPeerMayAdminister(const Connection& c) {
  sockaddr_in local {};
  socklen_t len = sizeof local;
  if (getsockname(c.fd, reinterpret_cast<sockaddr*>(&local), &len) < 0) return false;
  uid_t uid = 0;
  if (!LoopbackPeerUid(c.peerAddress, local, uid)) return false;
  return UidMayAdminister(uid);
}

// Milliseconds since the kernel last received data on `fd`; -1 if unknown.
long long SinceLastDataMs(int fd) {
  tcp_info info {};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) < 0) return -1;
  return info.tcpi_last_data_recv;
}

// Serves many connections at once: their bytes are read and written as they
// come, and each complete request goes to the registry in the order in which
// the requests were completed, one at a time on this thread. A client that
// connects and stays silent so costs nobody else anything: it is dropped
// when its deadline passes, sooner while the listener is under pressure, or
// at once when a newer connection needs its place (per peer, or in a full
// table). The table never grows beyond `capacity`, which the caller derives
// from the descriptor limit.
class Multiplexer {
 public:
  // `finishTurn` makes the turn's changes durable (true: after the end-all
  // request); the replies of a turn go out only after it returned.
  Multiplexer(int listenFd, int stopFd, RequestHandler& handler, const ServeOptions& options,
              size_t capacity, std::function<void(bool)> finishTurn)
      : listenFd_(listenFd), stopFd_(stopFd), handler_(handler), options_(options),
        capacity_(capacity), finishTurn_(std::move(finishTurn)) {
    handler_.SetPeerDiagnostics(&diagnostics_);
  }
  ~Multiplexer() {
    handler_.SetPeerDiagnostics(nullptr);
    for (auto& kv : conns_) close(kv.first);
    if (epfd_ >= 0) close(epfd_);
  }

  // Runs until E is served (0), a stop is requested (2) or a fatal error (1).
  int Run();

 private:
  using Slot = std::pair<long long, int>;  // (time, fd)

  bool Watch(int fd, uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(epfd_, op, fd, &ev) == 0;
  }
  int AcceptAll();
  bool MakeRoomFor(uint32_t peerKey, const std::string& peerText);
  bool SilentBeyondItsPeersLimit(int fd, uint32_t peerKey, const std::string& peerText);
  void OnReadable(Connection& c);
  void OnWritable(Connection& c);
  void Complete(Connection& c);
  void AnswerTurn();
  void Drop(int fd);
  bool UnderPressure(long long now) const {
    return conns_.size() * 2 >= capacity_ || now < pressureUntil_;
  }
  long long ReadDeadline(long long acceptedMs, long long now) const {
    int budget = options_.connectionTimeoutMs;
    if (UnderPressure(now)) budget = std::min(budget, kPressureBudgetMs);
    return acceptedMs + budget;
  }
  int NextTimeoutMs();
  void ExpireDeadlines();

  int listenFd_;
  int stopFd_;
  RequestHandler& handler_;
  const ServeOptions& options_;
  size_t capacity_;
  std::function<void(bool)> finishTurn_;
  PeerDiagnostics diagnostics_;
  int epfd_ = -1;
  bool accepting_ = true;
  bool endRequested_ = false;  // E was served; the listener ends
  bool endPending_ = false;    // E was handled this turn; nothing more is
  std::vector<int> answering_;  // connections whose replies wait for the turn's end
  long long pressureUntil_ = 0;
  long long lastFlushMs_ = 0;
  std::map<int, Connection> conns_;
  std::set<Slot> reading_;  // by acceptance time: the oldest incomplete first
  std::set<Slot> writing_;  // by reply deadline
  struct PeerConnections {
    size_t open = 0;
    std::set<Slot> reading;  // this peer's incomplete ones, oldest first
  };
  std::unordered_map<uint32_t, PeerConnections> peers_;
};

int Multiplexer::Run() {
  epfd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epfd_ < 0 || !Watch(listenFd_, EPOLLIN, EPOLL_CTL_ADD) || !Watch(stopFd_, EPOLLIN, EPOLL_CTL_ADD)) {
    WriteLog(ErrLine("Waiting for connections failed. Error: %d", errno));
    return 1;
  }
  std::vector<epoll_event> events(256);
  for (;;) {
    if (g_stopRequested.exchange(false)) return 2;
    int timeout = NextTimeoutMs();
    if (options_.heartbeat && (timeout < 0 || timeout > options_.heartbeatMs))
      timeout = options_.heartbeatMs;
    int n = epoll_wait(epfd_, events.data(), static_cast<int>(events.size()), timeout);
    if (options_.heartbeat) options_.heartbeat();
    if (n < 0) {
      if (errno == EINTR) continue;
      WriteLog(ErrLine("Waiting for connections failed. Error: %d", errno));
      usleep(100000);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == stopFd_) {
        char drain[16];
        while (read(stopFd_, drain, sizeof drain) > 0) {
        }
        continue;  // the flag is checked at the top
      }
      if (fd == listenFd_) {
        if (AcceptAll() != 0) return 1;
        continue;
      }
      auto it = conns_.find(fd);
      if (it == conns_.end()) continue;
      if (it->second.writing)
        OnWritable(it->second);
      else if (!endPending_)
        OnReadable(it->second);
      if (endRequested_) return 0;
    }
    AnswerTurn();
    if (endRequested_) return 0;
    ExpireDeadlines();
    long long now = MonotonicMs();
    if (now - lastFlushMs_ >= 1000) {
      diagnostics_.Flush();
      FlushLogRation();
      lastFlushMs_ = now;
    }
    // Room again below the cap: take the connections waiting in the backlog.
    if (!accepting_ && conns_.size() < capacity_) {
      accepting_ = Watch(listenFd_, EPOLLIN, EPOLL_CTL_MOD);
    }
  }
}

// Frees a place for a new connection from `peerKey`: the peer's own oldest
// incomplete connection when it is at its limit, the oldest incomplete one
// of all when the table is full. False when no place can be had.
bool Multiplexer::MakeRoomFor(uint32_t peerKey, const std::string& peerText) {
  auto pit = peers_.find(peerKey);
  if (pit != peers_.end() && pit->second.open >= kPerPeerConnections) {
    pressureUntil_ = MonotonicMs() + kPressureHoldMs;
    diagnostics_.Limited(peerText, "Too many connections from this peer (at most " +
                                       std::to_string(kPerPeerConnections) +
                                       "); its oldest incomplete ones give way to new ones.");
    if (pit->second.reading.empty()) return false;
    Drop(pit->second.reading.begin()->second);
  }
  if (conns_.size() >= capacity_) {
    pressureUntil_ = MonotonicMs() + kPressureHoldMs;
    if (reading_.empty()) return false;
    const Connection& oldest = conns_.at(reading_.begin()->second);
    diagnostics_.Limited(oldest.peer, "Connection table full (" + std::to_string(capacity_) +
                                          "); incomplete connections of this peer were dropped.");
    Drop(oldest.fd);
  }
  return true;
}

// A connection the kernel handed over without a byte (it waited there
// through the deferral) from a peer already at its limit: it is closed at
// once rather than given the place of one of the peer's own, which costs a
// peer that floods the listener with silent connections as little as
// possible.
bool Multiplexer::SilentBeyondItsPeersLimit(int fd, uint32_t peerKey, const std::string& peerText) {
  auto pit = peers_.find(peerKey);
  if (pit == peers_.end() || pit->second.open < kPerPeerConnections) return false;
  char probe;
  if (recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
    return false;
  pressureUntil_ = MonotonicMs() + kPressureHoldMs;
  diagnostics_.Limited(peerText, "Too many connections from this peer (at most " +
                                     std::to_string(kPerPeerConnections) +
                                     "); its oldest incomplete ones give way to new ones.");
  return true;
}

int Multiplexer::AcceptAll() {
  // A bounded batch per wake-up, so that a peer reconnecting without pause
  // cannot keep the loop from reading the connections already accepted.
  for (int batch = 0; batch < 64; ++batch) {
    if (conns_.size() >= capacity_ && reading_.empty()) {
      // Full of replies on their way out: leave the rest in the backlog.
      Watch(listenFd_, 0, EPOLL_CTL_MOD);
      accepting_ = false;
      return 0;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK) return 0;
      if (e == EINTR || e == ECONNABORTED) continue;
      WriteLog(PeerLine("0.0.0.0", "[%s] Accepting connection with client failed. Error: %d", e));
      if (!TransientAcceptError(e)) return 1;
      return 0;  // out of descriptors or memory: the next event retries
    }
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    uint32_t key = ntohl(peer.sin_addr.s_addr);
    if (SilentBeyondItsPeersLimit(fd, key, text)) {
      close(fd);
      continue;
    }
    if (!MakeRoomFor(key, text)) {
      close(fd);  // every place taken by replies still going out
      continue;
    }
    Connection c;
    c.fd = fd;
    c.peer = text;
    c.peerAddress = peer;
    c.loopback = IsLoopbackIPv4(key);
    c.acceptedMs = MonotonicMs();
    if (!Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) {
      close(fd);
      continue;
    }
    reading_.emplace(c.acceptedMs, fd);
    PeerConnections& pc = peers_[key];
    ++pc.open;
    pc.reading.emplace(c.acceptedMs, fd);
    Connection& added = conns_.emplace(fd, std::move(c)).first->second;
    // A workstation sends its whole request right after connecting, so it
    // is usually there already: read it now rather than a wake-up later.
    // Not for a peer at its limit, whose connections are mostly silent.
    if (pc.open <= kEagerReadConnections && !endPending_) OnReadable(added);
    // A request is complete: answer it before accepting more.
    if (!answering_.empty()) return 0;
  }
  return 0;  // the rest at the next wake-up (the socket stays readable)
}

void Multiplexer::OnReadable(Connection& c) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n == 0) {
      Complete(c);
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      diagnostics_.Line(c.peer, ErrLine("No data is received, recv failed. Error: %d", errno));
      Drop(c.fd);
      return;
    }
    c.received += static_cast<size_t>(n);
    if (c.in.size() < kKeepBytes) {
      c.in.append(buf, std::min(static_cast<size_t>(n), kKeepBytes - c.in.size()));
    }
    if (c.received > kDrainLimit) {  // far too long: answer now
      Complete(c);
      return;
    }
  }
}

void Multiplexer::Complete(Connection& c) {
  // An acquisition that waited in the kernel's queue longer than a whole
  // connection budget most likely comes from a client that has given up:
  // lending it a seat would lend a seat nobody knows of.
  if (!c.in.empty() && c.in[0] == 'I') {
    long long waited = SinceLastDataMs(c.fd);
    if (waited > options_.connectionTimeoutMs) {
      diagnostics_.Line(c.peer, "Acquisition waited " + std::to_string(waited) +
                                    " ms before it was read; dropped unanswered.");
      Drop(c.fd);
      return;
    }
  }
  // `in` holds at most kKeepBytes: one byte more than a request may have,
  // which is all the handler needs to refuse an over-long one.
  const Connection& conn = c;
  RequestReply reply = handler_.Handle(c.in.data(), c.in.size(), c.loopback, c.peer,
                                       [&conn] { return LoopbackPeerMayAdminister(conn); });
  c.out = reply.text;
  if (reply.withNul) c.out.push_back('\0');
  c.endListener = reply.endListener;
  if (reply.endListener) endPending_ = true;
  c.writing = true;
  reading_.erase({c.acceptedMs, c.fd});
  peers_[ntohl(c.peerAddress.sin_addr.s_addr)].reading.erase({c.acceptedMs, c.fd});
  answering_.push_back(c.fd);  // answered once the turn is durable
}

// The requests completed in this turn were applied in the order they
// completed; their log entries and the holders they changed are now made
// durable together, and only then does any of them get its reply.
void Multiplexer::AnswerTurn() {
  if (answering_.empty()) return;
  finishTurn_(endPending_);
  long long deadline = MonotonicMs() + options_.connectionTimeoutMs;
  std::vector<int> fds;
  fds.swap(answering_);
  for (int fd : fds) {
    auto it = conns_.find(fd);
    if (it == conns_.end() || !it->second.writing || it->second.deadline != 0) continue;
    it->second.deadline = deadline;
    writing_.emplace(deadline, fd);
    OnWritable(it->second);  // usually the whole reply goes at once
  }
}

void Multiplexer::OnWritable(Connection& c) {
  while (c.sent < c.out.size()) {
    ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        Watch(c.fd, EPOLLOUT, EPOLL_CTL_MOD);  // the rest goes when there is room
        return;
      }
      diagnostics_.Line(c.peer, ErrLine("Sending data to the client failed. Error: %d", errno));
      break;
    }
    c.sent += static_cast<size_t>(n);
  }
  if (shutdown(c.fd, SHUT_RDWR) < 0 && errno != ENOTCONN) {
    diagnostics_.Line(c.peer, ErrLine("shutdown failed. Error: %d", errno));
  }
  bool end = c.endListener;
  Drop(c.fd);
  if (end) endRequested_ = true;
}

void Multiplexer::Drop(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  Connection& c = it->second;
  uint32_t key = ntohl(c.peerAddress.sin_addr.s_addr);
  if (c.writing) {
    writing_.erase({c.deadline, fd});
  } else {
    reading_.erase({c.acceptedMs, fd});
  }
  auto pit = peers_.find(key);
  if (pit != peers_.end()) {
    if (!c.writing) pit->second.reading.erase({c.acceptedMs, fd});
    if (--pit->second.open == 0) peers_.erase(pit);
  }
  close(fd);  // also takes it out of the epoll set: it is never duplicated
  conns_.erase(it);
}

int Multiplexer::NextTimeoutMs() {
  long long now = MonotonicMs();
  long long first = LLONG_MAX;
  if (!reading_.empty()) first = ReadDeadline(reading_.begin()->first, now);
  if (!writing_.empty()) first = std::min(first, writing_.begin()->first);
  // Summary lines of peers that went quiet are due within a minute.
  long long cap = diagnostics_.Idle() ? -1 : 1000;
  if (first == LLONG_MAX) return static_cast<int>(cap);
  long long left = std::max(0LL, first - now);
  if (cap >= 0) left = std::min(left, cap);
  return static_cast<int>(std::min(left, 60000LL));
}

void Multiplexer::ExpireDeadlines() {
  long long now = MonotonicMs();
  while (!reading_.empty() && ReadDeadline(reading_.begin()->first, now) <= now) {
    const Connection& c = conns_.at(reading_.begin()->second);
    long long budget = ReadDeadline(c.acceptedMs, now) - c.acceptedMs;
    diagnostics_.Line(c.peer, "Request not completed within " + std::to_string(budget) +
                                  " ms; connection dropped.");
    Drop(c.fd);
  }
  while (!writing_.empty() && writing_.begin()->first <= now) {
    const Connection& c = conns_.at(writing_.begin()->second);
    diagnostics_.Line(c.peer, ErrLine("Sending data to the client failed. Error: %d", ETIMEDOUT));
    Drop(c.fd);
  }
}

// Raises the soft descriptor limit to the hard one and sizes the connection
// table to what is left after the reserve.
size_t ConnectionCapacity() {
  rlimit lim {};
  if (getrlimit(RLIMIT_NOFILE, &lim) < 0) return 256;
  if (lim.rlim_cur != lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (raised.rlim_cur == RLIM_INFINITY) raised.rlim_cur = 1 << 20;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  rlim_t soft = lim.rlim_cur;
  size_t cap = soft > kDescriptorReserve + 16 ? static_cast<size_t>(soft - kDescriptorReserve) : 16;
  if (soft <= kDescriptorReserve + 16) {
    WriteLog("The descriptor limit of " + std::to_string(static_cast<unsigned long long>(soft)) +
             " leaves room for only 16 connections at once.");
  }
  return std::min(cap, kConnectionCeiling);
}

}  // namespace

void RequestListenerStop() {
  g_stopRequested.store(true);
  int fd = g_stopWriteFd.load();
  if (fd >= 0) {
    char b = 1;
    ssize_t r = write(fd, &b, 1);
    (void)r;
  }
}

bool ListenerRunning() { return g_running.load(); }

namespace {

// Log entries of a given environment, for callers that bring their own.
class EnvironmentLogWriter : public LogEntryWriter {
 public:
  explicit EnvironmentLogWriter(RegistryEnvironment& env) : env_(env) {}
  void WriteAll(const std::vector<LogEvent>& entries) override { WriteMissing(entries); }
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

}  // namespace

int ServeRequestsWith(SeatPool& pool, RegistryEnvironment& env, const ServeOptions& options,
                      ListenerReadyHook onReady, RegistryJournal* journal, LogEntryWriter* writer) {
  std::signal(SIGPIPE, SIG_IGN);
  EnvironmentLogWriter envWriter(env);
  GroupCommit commit(env, writer ? *writer : envWriter, journal);
  SessionRegistry registry(pool, commit);

  WinSockManager listener;
  listener.socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (listener.socket < 0) {
    WriteLog(ErrLine("Allocating socket failed. Error: %d", errno));
    return 1;
  }
  int one = 1;
  setsockopt(listener.socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(kSeatPort);
  if (bind(listener.socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    WriteLog(ErrLine("Binding socket failed. Error: %d", errno));
    return 1;
  }
  // Holders a crash interrupted are back before anyone can connect. The
  // port is bound first, so a second copy of the server started by mistake
  // stops at the bind and never touches the running one's journal.
  commit.Restore(registry);
  // A deep backlog lets a burst of workstations wait for their turn instead
  // of being turned away while one connection is served.
  if (listen(listener.socket, SOMAXCONN) < 0) {
    WriteLog(ErrLine("Listening to the client failed. Error: %d", errno));
    return 1;
  }
  // A connection is handed over only once its first bytes (or its end)
  // arrived, or after about kDeferAcceptSeconds: a host that opens
  // connections and stays silent then waits in the kernel, where it costs
  // a few hundred bytes and nothing of this thread, instead of standing in
  // the accept queue in front of the workstations that do send.
  int defer = kDeferAcceptSeconds;
  setsockopt(listener.socket, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) < 0) {
    WriteLog(ErrLine("Creating the stop channel failed. Error: %d", errno));
    return 1;
  }
  g_stopWriteFd.store(pipeFds[1]);
  g_running.store(true);

  RequestHandler handler(registry, options.console);
  if (onReady) onReady();

  int result = 0;
  {
    Multiplexer mux(listener.socket, pipeFds[0], handler, options, ConnectionCapacity(),
                    [&](bool cleanStop) {
      if (cleanStop)
        commit.FinishCleanStop(registry);
      else
        commit.FinishTurn(registry);
    });
    int rc = mux.Run();
    if (rc == 2) {  // stopped without E: end the sessions as E would
      registry.EndAll();
      commit.FinishCleanStop(registry);
    }
    result = rc == 1 ? 1 : 0;
  }

  g_stopWriteFd.store(-1);
  g_running.store(false);
  close(pipeFds[0]);
  close(pipeFds[1]);
  return result;
}

int ServeRequests(SeatPool& pool, const ServeOptions& options, ListenerReadyHook onReady) {
  // A day file that a crash left half-written is put right before anyone is
  // served, so the console never shows it cut short.
  ServerEnvironment env(options.console);
  env.DayLogs().RecoverInterruptedWrites();
  DayLogsEntryWriter writer(env.DayLogs());
  PosixLogFiles files;
  RegistryJournal journal(RegistryJournal::DefaultPath(), files);
  SetLogRation(kLogLinesPerMinute);
  int result = ServeRequestsWith(pool, env, options, onReady, &journal, &writer);
  SetLogRation(0);  // says how many lines the last minute held back
  return result;
}

}  // namespace quorin
