#include "listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <climits>
#include <map>
#include <vector>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "diag_log.h"
#include "group_commit.h"
#include "registry_journal.h"
#include "request_handler.h"
#include "send_request.h"
#include "server_environment.h"
#include "winsock_manager.h"

namespace {

std::atomic<int> g_stopWriteFd{-1};
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_running{false};

// Bytes kept of an over-long request: enough to know it is too long.
constexpr size_t kKeepBytes = kMaxRequestBytes + 1;
// An over-long request is drained up to this much so the reply is not lost
// to a reset; anything beyond is simply dropped.
constexpr size_t kDrainLimit = 64 * 1024;
// Connections served at once; more wait in the kernel's backlog.
constexpr size_t kMaxConnections = 512;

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

long long NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One accepted connection: its request arrives, its reply leaves, all
// within one deadline per direction.
struct Connection {
  int fd = -1;
  std::string peer;
  bool loopback = false;
  std::string in;    // first kKeepBytes bytes of the request
  size_t received = 0;
  std::string out;   // reply bytes still to send
  size_t sent = 0;
  bool writing = false;
  bool endListener = false;
  long long deadline = 0;
};

bool TransientAcceptError(int e) {
  return e != EBADF && e != EINVAL && e != ENOTSOCK && e != EOPNOTSUPP && e != EFAULT;
}

// Serves many connections at once: their bytes are read and written as they
// come, and each complete request goes to the registry in the order in which
// the requests were completed, one at a time on this thread. A client that
// connects and stays silent so costs nobody else anything; it is dropped when
// its deadline passes.
class Multiplexer {
 public:
  // `finishTurn` makes the turn's changes durable (true: after the end-all
  // request); the replies of a turn go out only after it returned.
  Multiplexer(int listenFd, int stopFd, RequestHandler& handler, const ServeOptions& options,
              std::function<void(bool)> finishTurn)
      : listenFd_(listenFd),
        stopFd_(stopFd),
        handler_(handler),
        options_(options),
        finishTurn_(std::move(finishTurn)) {}
  ~Multiplexer() {
    for (auto& kv : conns_) close(kv.first);
    if (epfd_ >= 0) close(epfd_);
  }

  // Runs until E is served (0), a stop is requested (2) or a fatal error (1).
  int Run();

 private:
  bool Watch(int fd, uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(epfd_, op, fd, &ev) == 0;
  }
  int AcceptAll();
  void OnReadable(Connection& c);
  void OnWritable(Connection& c);
  void Complete(Connection& c);
  void AnswerTurn();
  void Drop(int fd);
  int NextTimeoutMs();
  void ExpireDeadlines();

  int listenFd_;
  int stopFd_;
  RequestHandler& handler_;
  const ServeOptions& options_;
  int epfd_ = -1;
  bool accepting_ = true;
  std::function<void(bool)> finishTurn_;
  bool endRequested_ = false;  // E was served; the listener ends
  bool endPending_ = false;    // E was handled this turn; nothing more is
  std::vector<int> answering_;  // connections whose replies wait for the turn's end
  std::map<int, Connection> conns_;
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
    int n = epoll_wait(epfd_, events.data(), static_cast<int>(events.size()), NextTimeoutMs());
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
    // Room again below the cap: take the connections waiting in the backlog.
    if (!accepting_ && conns_.size() < kMaxConnections) {
      accepting_ = Watch(listenFd_, EPOLLIN, EPOLL_CTL_MOD);
    }
  }
}

int Multiplexer::AcceptAll() {
  while (conns_.size() < kMaxConnections) {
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
      usleep(100000);  // out of descriptors or memory: let it ease
      return 0;
    }
    Connection c;
    c.fd = fd;
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    c.peer = text;
    c.loopback = IsLoopbackIPv4(ntohl(peer.sin_addr.s_addr));
    c.deadline = NowMs() + options_.connectionTimeoutMs;
    if (!Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) {
      close(fd);
      continue;
    }
    conns_.emplace(fd, std::move(c));
  }
  // At the cap: leave the rest in the kernel's backlog for now.
  Watch(listenFd_, 0, EPOLL_CTL_MOD);
  accepting_ = false;
  return 0;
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
      WriteLog(PeerLine(c.peer, "[%s] No data is received, recv failed. Error: %d", errno));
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
  // `in` holds at most kKeepBytes: one byte more than a request may have,
  // which is all the handler needs to refuse an over-long one.
  RequestReply reply = handler_.Handle(c.in.data(), c.in.size(), c.loopback, c.peer);
  c.out = reply.text;
  if (reply.withNul) c.out.push_back('\0');
  c.endListener = reply.endListener;
  if (reply.endListener) endPending_ = true;
  c.writing = true;
  answering_.push_back(c.fd);  // answered once the turn is durable
}

// The requests completed in this turn were applied in the order they
// completed; their log entries and the holders they changed are now made
// durable together, and only then does any of them get its reply.
void Multiplexer::AnswerTurn() {
  if (answering_.empty()) return;
  finishTurn_(endPending_);
  long long deadline = NowMs() + options_.connectionTimeoutMs;
  std::vector<int> fds;
  fds.swap(answering_);
  for (int fd : fds) {
    auto it = conns_.find(fd);
    if (it == conns_.end()) continue;
    it->second.deadline = deadline;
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
      WriteLog(PeerLine(c.peer, "[%s] Sending data to the client failed. Error: %d", errno));
      break;
    }
    c.sent += static_cast<size_t>(n);
  }
  if (shutdown(c.fd, SHUT_RDWR) < 0 && errno != ENOTCONN) {
    WriteLog(PeerLine(c.peer, "[%s] shutdown failed. Error: %d", errno));
  }
  bool end = c.endListener;
  Drop(c.fd);
  if (end) endRequested_ = true;
}

void Multiplexer::Drop(int fd) {
  epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  conns_.erase(fd);
}

int Multiplexer::NextTimeoutMs() {
  if (conns_.empty()) return -1;
  long long first = LLONG_MAX;
  for (const auto& kv : conns_) first = std::min(first, kv.second.deadline);
  long long left = first - NowMs();
  return left < 0 ? 0 : static_cast<int>(std::min(left, 60000LL));
}

void Multiplexer::ExpireDeadlines() {
  long long now = NowMs();
  std::vector<int> expired;
  for (const auto& kv : conns_)
    if (kv.second.deadline <= now) expired.push_back(kv.first);
  for (int fd : expired) {
    Connection& c = conns_.at(fd);
    if (c.writing) {
      WriteLog(PeerLine(c.peer, "[%s] Sending data to the client failed. Error: %d", ETIMEDOUT));
    } else {
      WriteLog(PeerLine(c.peer, "[%s] Request not completed within %d ms; connection dropped.",
                        options_.connectionTimeoutMs));
    }
    Drop(fd);
  }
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
  void WriteMissing(const std::vector<LogEvent>& entries) override {
    for (const LogEvent& e : entries) {
      if (e.isSession)
        env_.LogSession(e.record);
      else
        env_.LogUsage(e.capacity, e.inUse);
    }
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
  // Holders a crash interrupted are back before anyone can connect.
  commit.Restore(registry);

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
  // A deep backlog lets a burst of workstations wait for their turn instead
  // of being turned away while one connection is served.
  if (listen(listener.socket, SOMAXCONN) < 0) {
    WriteLog(ErrLine("Listening to the client failed. Error: %d", errno));
    return 1;
  }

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
    Multiplexer mux(listener.socket, pipeFds[0], handler, options, [&](bool cleanStop) {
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
  return ServeRequestsWith(pool, env, options, onReady, &journal, &writer);
}
