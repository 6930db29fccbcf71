#include "connections.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "diag_log.h"
#include "peer_credentials.h"
#include "socket_calls.h"
#include "system_time.h"

namespace quorin {

std::string ErrLine(const char* fmt, int err) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, err);
  return buf;
}

Connections::Connections(EventLoop& loop, int listenFd, int wakeFd, RequestHandler& handler,
                         ListenerHooks& hooks, const Settings& settings, bool (*stopRequested)())
    : loop_(loop), listenFd_(listenFd), wakeFd_(wakeFd), handler_(handler), hooks_(hooks),
      settings_(settings), stopRequested_(stopRequested),
      admission_(settings.capacity, settings.connectionTimeoutMs),
      diagnostics_(handler.registry().Environment()) {
  handler_.SetPeerDiagnostics(&diagnostics_);
}

Connections::~Connections() {
  handler_.SetPeerDiagnostics(nullptr);
  for (auto& kv : conns_) {
    loop_.Remove(kv.first);
    CloseSocket(kv.first);
  }
}

Status Connections::Start() {
  Status added = loop_.Add(listenFd_, EventLoop::kReadable, [this](int) { AcceptAll(); });
  if (added.ok()) {
    added = loop_.Add(wakeFd_, EventLoop::kReadable, [](int fd) {
      DrainWakeChannel(fd);
      // the stop flag is asked before the next wait
    });
  }
  if (added.ok()) return added;
  return Status::Error(added.code(), ErrLine("Waiting for connections failed. Error: %d", added.code()));
}

int Connections::BeforeWait() {
  if (stopRequested_ && stopRequested_()) {
    loop_.Stop(kStopped);
    return 0;
  }
  long long now = MonotonicMs();
  long long first = admission_.NextReadDeadline(now);
  if (first < 0) first = LLONG_MAX;
  if (!writing_.empty()) first = std::min(first, writing_.begin()->first);
  // Summary lines of peers that went quiet are due within a minute.
  long long cap = diagnostics_.Idle() ? -1 : 1000;
  long long timeout;
  if (first == LLONG_MAX) {
    timeout = cap;
  } else {
    timeout = std::max(0LL, first - now);
    if (cap >= 0) timeout = std::min(timeout, cap);
    timeout = std::min(timeout, 60000LL);
  }
  if (settings_.heartbeatMs >= 0 && (timeout < 0 || timeout > settings_.heartbeatMs))
    timeout = settings_.heartbeatMs;
  return static_cast<int>(timeout);
}

void Connections::AfterWait() { hooks_.OnHeartbeat(); }

void Connections::AfterEvents() {
  AnswerTurn();
  if (loop_.Stopping()) return;  // the end-all reply went out
  ExpireDeadlines();
  long long now = MonotonicMs();
  if (now - lastFlushMs_ >= 1000) {
    diagnostics_.Flush();
    admission_.ForgetIdleRates(now);
    FlushLogRation();
    lastFlushMs_ = now;
  }
  // Room again below the cap: take the connections waiting in the backlog.
  if (!accepting_ && admission_.HasRoom()) {
    accepting_ = loop_.SetInterest(listenFd_, EventLoop::kReadable).ok();
  }
}

void Connections::LimitedLine(const std::string& peer) {
  diagnostics_.Limited(peer, "Too many connections from this peer (at most " +
                                 std::to_string(ConnectionAdmission::kPerPeerConnections) +
                                 "); its oldest incomplete ones give way to new ones.");
}

// Frees a place for a new connection from `peerKey` as the admission
// decides. False when no place can be had. A connection chosen to give way
// is read first: when its whole request turns out to be there already, it
// stays, and the admission chooses again. When every one read so far had
// its whole request, the newcomer is turned away rather than one not read.
bool Connections::MakeRoomFor(uint32_t peerKey, const std::string& peerText) {
  using Kind = ConnectionAdmission::Decision::Kind;
  ConnectionAdmission::Decision d = admission_.Admit(peerKey, MonotonicMs());
  bool victimRead = d.victim < 0 || endPending_;
  for (int tries = 0; tries < kVictimsReadPerAccept && !victimRead; ++tries) {
    auto it = conns_.find(d.victim);
    if (it == conns_.end()) {
      victimRead = true;
      break;
    }
    OnReadable(it->second);
    auto again = conns_.find(d.victim);
    if (again != conns_.end() && !again->second.whole && !again->second.writing) {
      victimRead = true;  // still incomplete: it gives way
      break;
    }
    d = admission_.Admit(peerKey, MonotonicMs());  // it stays, or is gone: choose again
    victimRead = d.victim < 0;
  }
  if (d.PeerLimited()) LimitedLine(peerText);
  if (!victimRead) return false;
  switch (d.kind) {
    case Kind::kAdmit:
      return true;
    case Kind::kAdmitInPlaceOfPeers:
      Drop(d.victim, ConnectionEnd::kEvicted);
      return true;
    case Kind::kAdmitInPlaceOfOldest:
      diagnostics_.Limited(conns_.at(d.victim).peer,
                           "Connection table full (" + std::to_string(admission_.Capacity()) +
                               "); incomplete connections of this peer were dropped.");
      Drop(d.victim, ConnectionEnd::kEvicted);
      return true;
    case Kind::kRefusePeerFull:
    case Kind::kRefuseTableFull:
      return false;
  }
  return false;
}

// A connection the kernel handed over without a byte (it waited there
// through the deferral) from a peer already at its limit: it is closed at
// once rather than given the place of one of the peer's own, which costs a
// peer that floods the listener with silent connections as little as
// possible.
bool Connections::SilentBeyondItsPeersLimit(int fd, uint32_t peerKey) {
  if (!admission_.PeerAtLimit(peerKey)) return false;
  if (!NothingArrivedYet(fd)) return false;
  admission_.NotePressure(MonotonicMs());
  return true;
}

void Connections::AcceptAll() {
  // A bounded batch per wake-up, so that a peer reconnecting without pause
  // cannot keep the loop from reading the connections already accepted.
  // Connections of peers over their rate cost only their accept and close,
  // so many more of them are taken per wake-up: the kernel's queue is
  // emptied of them before it can fill.
  int taken = 0;
  for (int batch = 0; batch < kAcceptsPerWakeup && taken < kTakenPerWakeup; ++batch) {
    if (admission_.NoneCanGiveWay()) {
      // Full of replies on their way out: leave the rest in the backlog.
      loop_.SetInterest(listenFd_, EventLoop::kNone);
      accepting_ = false;
      return;
    }
    sockaddr_in peer{};
    int fd = AcceptNonBlocking(listenFd_, peer);
    if (fd < 0) {
      int e = SocketError();
      if (WouldBlock(e)) {
        if (taken > 0) lonelyDrains_ = taken == 1 ? lonelyDrains_ + 1 : 0;
        earlyStops_ = 0;
        return;
      }
      if (Interrupted(e) || ConnectionAborted(e)) continue;
      WriteLog(ErrLine("[0.0.0.0] Accepting connection with client failed. Error: %d", e));
      if (ListeningSocketBroken(e)) loop_.Stop(kFailed);
      return;  // out of descriptors or memory: the next event retries
    }
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::string peerText = text;
    uint32_t key = ntohl(peer.sin_addr.s_addr);
    hooks_.OnConnectionAccepted(peerText);
    if (!admission_.WithinRate(key, MonotonicMs())) {
      diagnostics_.Limited(peerText, "Too many requests from this peer (at most " +
                                         std::to_string(ConnectionAdmission::kRequestsPerSecond) +
                                         " a second while the server is busy); its further "
                                         "connections are closed unread.");
      CloseSocket(fd);
      hooks_.OnConnectionClosed(peerText, ConnectionEnd::kRefused);
      continue;
    }
    ++taken;
    if (SilentBeyondItsPeersLimit(fd, key)) {
      LimitedLine(peerText);
      CloseSocket(fd);
      hooks_.OnConnectionClosed(peerText, ConnectionEnd::kRefused);
      continue;
    }
    if (!MakeRoomFor(key, peerText)) {
      CloseSocket(fd);  // every place taken by replies still going out
      hooks_.OnConnectionClosed(peerText, ConnectionEnd::kRefused);
      continue;
    }
    Connection c;
    c.fd = fd;
    c.peer = std::move(peerText);
    c.peerKey = key;
    c.peerAddress = peer;
    c.loopback = IsLoopbackIPv4(key);
    c.acceptedMs = MonotonicMs();
    c.acceptedAt = MonotonicClock::now();
    admission_.Add(fd, key, c.acceptedMs);
    Connection& added = conns_.emplace(fd, std::move(c)).first->second;
    // A workstation sends its whole request right after connecting, so it
    // is usually there already: read it now rather than a wake-up later.
    // Not for a peer at its limit, whose connections are mostly silent.
    // Only a connection still waiting for its request is handed to the
    // loop: one read whole here is answered at the end of the turn without
    // ever being waited for.
    if (admission_.PeerOpen(key) <= kEagerReadConnections && !endPending_) OnReadable(added);
    auto still = conns_.find(fd);
    if (still != conns_.end() && !still->second.writing && !Watch(still->second, EventLoop::kReadable))
      Drop(fd, ConnectionEnd::kRefused);
    // A complete request waits for the end of the turn, with the others the
    // batch completes: they share the turn's one flush of the journal, so
    // a queue of waiting workstations costs a flush per batch, not one each.
    // A lone client that sends one request at a time finds the queue empty
    // behind its connection: while the turn waits for no flush, asking the
    // kernel for a next one would only return "nothing", so the loop's next
    // wait asks instead (the listening socket stays readable while any is
    // queued). Every kEarlyStopsPerProbe such turns the queue is asked to
    // its end again, which tells whether the client is still alone.
    if (taken == 1 && lonelyDrains_ >= kLonelyDrains && earlyStops_ < kEarlyStopsPerProbe &&
        !hooks_.TurnWaitsForDisk()) {
      ++earlyStops_;
      return;
    }
  }
  lonelyDrains_ = 0;  // the rest at the next wake-up (the socket stays readable)
}

void Connections::OnEvent(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  if (it->second.writing)
    OnWritable(it->second);
  else if (!endPending_)
    OnReadable(it->second);
}

void Connections::OnReadable(Connection& c) {
  char buf[4096];
  for (;;) {
    long n = ReceiveSome(c.fd, buf, sizeof buf);
    if (n == 0) {
      Complete(c);
      return;
    }
    if (n < 0) {
      int e = SocketError();
      if (Interrupted(e)) continue;
      if (WouldBlock(e)) return;
      diagnostics_.Line(c.peer, ErrLine("No data is received, recv failed. Error: %d", e));
      Drop(c.fd, ConnectionEnd::kFailed);
      return;
    }
    c.received += static_cast<size_t>(n);
    if (c.in.size() < kKeepBytes) {
      const size_t kept = std::min(static_cast<size_t>(n), kKeepBytes - c.in.size());
      c.in.append(buf, kept);
      if (!c.whole && std::memchr(buf, '\0', kept)) {
        c.whole = true;
        admission_.Whole(c.fd);
      }
    }
    if (c.received > kDrainLimit) {  // far too long: answer now
      Complete(c);
      return;
    }
  }
}

void Connections::Complete(Connection& c) {
  // An acquisition that waited in the kernel's queue longer than a whole
  // connection budget most likely comes from a client that has given up:
  // lending it a seat would lend a seat nobody knows of.
  if (!c.in.empty() && c.in[0] == 'I') {
    long long waited = SinceLastDataMs(c.fd);
    if (waited > settings_.connectionTimeoutMs) {
      diagnostics_.Line(c.peer, "Acquisition waited " + std::to_string(waited) +
                                    " ms before it was read; dropped unanswered.");
      Drop(c.fd, ConnectionEnd::kFailed);
      return;
    }
  }
  // `in` holds at most kKeepBytes: one byte more than a request may have,
  // which is all the handler needs to refuse an over-long one.
  const int fd = c.fd;
  const sockaddr_in address = c.peerAddress;
  RequestReply reply = handler_.Handle(c.in.data(), c.in.size(), c.loopback, c.peer,
                                       [fd, address] { return LoopbackPeerRight(fd, address); });
  c.out = reply.text;
  if (reply.withNul) c.out.push_back('\0');
  c.endListener = reply.endListener;
  c.result = reply.result;
  if (reply.endListener) endPending_ = true;
  c.writing = true;
  admission_.Completed(c.fd);
  answering_.push_back(c.fd);  // answered once the turn is durable
}

// The requests completed in this turn were applied in the order they
// completed; the hooks make their log entries and the holders they changed
// durable together, and only then does any of them get its reply.
void Connections::AnswerTurn() {
  if (answering_.empty()) return;
  const auto started = MonotonicClock::now();
  hooks_.OnTurnFinished(endPending_);
  if (hooks_.TurnRefused()) {
    std::vector<int> fds;
    fds.swap(answering_);
    for (int fd : fds) Drop(fd, ConnectionEnd::kFailed);
    return;
  }
  hooks_.OnTurnDurable(answering_.size(), MonotonicClock::now() - started);
  long long deadline = MonotonicMs() + settings_.connectionTimeoutMs;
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

void Connections::OnWritable(Connection& c) {
  bool delivered = true;
  while (c.sent < c.out.size()) {
    long n = SendSome(c.fd, c.out.data() + c.sent, c.out.size() - c.sent);
    if (n < 0) {
      int e = SocketError();
      if (Interrupted(e)) continue;
      if (WouldBlock(e)) {
        // The rest goes when there is room (or the reply's deadline ends
        // the connection, should the loop refuse to wait for it).
        Watch(c, EventLoop::kWritable);
        return;
      }
      diagnostics_.Line(c.peer, ErrLine("Sending data to the client failed. Error: %d", e));
      delivered = false;
      break;
    }
    c.sent += static_cast<size_t>(n);
  }
  if (!ShutdownBoth(c.fd) && !NotConnected(SocketError())) {
    diagnostics_.Line(c.peer, ErrLine("shutdown failed. Error: %d", SocketError()));
  }
  bool end = c.endListener;
  Served(c, delivered);
  Drop(c.fd, ConnectionEnd::kAnswered);
  if (end) loop_.Stop(kEnded);
}

bool Connections::Watch(Connection& c, uint32_t interest) {
  if (c.watched) return loop_.SetInterest(c.fd, interest).ok();
  c.watched = loop_.Add(c.fd, interest, [this](int f) { OnEvent(f); }).ok();
  return c.watched;
}

void Connections::Served(const Connection& c, bool delivered) {
  std::string_view reply(c.out);
  if (!reply.empty() && reply.back() == '\0') reply.remove_suffix(1);
  ServedRequest served{c.peer, c.in.empty() ? '\0' : c.in[0], reply, delivered,
                       MonotonicClock::now() - c.acceptedAt};
  served.result = c.result;
  hooks_.OnRequestServed(served);
}

void Connections::Drop(int fd, ConnectionEnd end) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  Connection& c = it->second;
  if (c.writing) writing_.erase({c.deadline, fd});
  admission_.Remove(fd);
  loop_.Remove(fd);
  CloseSocket(fd);  // also takes it out of the wait set: it is never duplicated
  std::string peer = std::move(c.peer);
  conns_.erase(it);
  hooks_.OnConnectionClosed(peer, end);
}

void Connections::ExpireDeadlines() {
  long long now = MonotonicMs();
  for (;;) {
    auto [fd, acceptedMs] = admission_.Overdue(now);
    if (fd < 0) break;
    long long budget = admission_.ReadDeadline(acceptedMs, now) - acceptedMs;
    diagnostics_.Line(conns_.at(fd).peer, "Request not completed within " + std::to_string(budget) +
                                              " ms; connection dropped.");
    Drop(fd, ConnectionEnd::kTimedOut);
  }
  while (!writing_.empty() && writing_.begin()->first <= now) {
    int fd = writing_.begin()->second;
    const Connection& c = conns_.at(fd);
    diagnostics_.Line(c.peer, ErrLine("Sending data to the client failed. Error: %d", TimedOutError()));
    Served(c, false);
    Drop(fd, ConnectionEnd::kTimedOut);
  }
}

}  // namespace quorin
