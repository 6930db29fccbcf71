// Connections: the listener's connections, from accept to the last byte of
// the reply, on top of an EventLoop.
//
// Bytes are read and written as they come; each complete request goes to
// the RequestHandler in the order in which the requests were completed, one
// at a time on the loop's thread, so a silent or slow client delays nobody
// else. Who is taken and who gives way is ConnectionAdmission's decision;
// lines about one peer are rationed by PeerDiagnostics. The requests
// completed in one round of the loop form a turn: once the round's events
// are handled, the hooks' OnTurnFinished runs (the group commit makes the
// turn durable there), and only then do the turn's replies go out.
//
// A request reads at most kMaxRequestBytes + 1 bytes into memory; an
// over-long one is drained up to kDrainLimit so that its refusal is not
// lost to a reset.
#pragma once

#include "socket_calls.h"

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "connection_admission.h"
#include "event_loop.h"
#include "listener_hooks.h"
#include "peer_budget.h"
#include "request_handler.h"
#include "status.h"
#include "system_time.h"

namespace quorin {

// The diagnostic line of a failed system call: `fmt` with the errno value
// `err` in its "%d".
std::string ErrLine(const char* fmt, int err);

class Connections : public EventLoop::Rounds {
 public:
  // Bytes kept of an over-long request: enough to know it is too long.
  static constexpr size_t kKeepBytes = kMaxRequestBytes + 1;
  static constexpr size_t kDrainLimit = 64 * 1024;
  // A new connection of a peer with at most this many open is read at once.
  static constexpr size_t kEagerReadConnections = 4;
  // Connections taken from the kernel's queue per wake-up, in all, and
  // those within their peer's rate.
  static constexpr int kAcceptsPerWakeup = 4096;
  static constexpr int kTakenPerWakeup = 64;
  // Connections chosen to give way that are read, per newcomer, to learn
  // whether their whole request is there.
  static constexpr int kVictimsReadPerAccept = 8;
  // Wake-ups in a row that found exactly one connection in the kernel's
  // queue, after which the queue is taken to hold one client at a time; and
  // how many wake-ups then take only the first connection before the queue
  // is emptied again to see whether that still holds.
  static constexpr int kLonelyDrains = 2;
  static constexpr int kEarlyStopsPerProbe = 16;

  // Stop codes of the loop.
  static constexpr int kEnded = 0;    // E was served
  static constexpr int kFailed = 1;   // the listening socket failed for good
  static constexpr int kStopped = 2;  // a stop was asked for

  struct Settings {
    int connectionTimeoutMs = 3000;  // per direction
    int heartbeatMs = -1;            // longest idle wait; -1: none
    size_t capacity = 256;           // connections at once
  };

  // `stopRequested` is asked before every wait (a stop asked for from
  // another thread or a signal handler wakes the loop through `wakeFd`).
  Connections(EventLoop& loop, int listenFd, int wakeFd, RequestHandler& handler,
              ListenerHooks& hooks, const Settings& settings, bool (*stopRequested)());
  ~Connections() override;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Registers the listening socket and the wake channel; the failure, with
  // its diagnostic line as the message.
  Status Start();

  // EventLoop::Rounds
  int BeforeWait() override;
  void AfterWait() override;
  void AfterEvents() override;

 private:
  // One accepted connection: its request arrives, its reply leaves, each
  // within one deadline.
  struct Connection {
    int fd = -1;
    std::string peer;
    uint32_t peerKey = 0;  // host-order IPv4 address
    sockaddr_in peerAddress{};
    bool loopback = false;
    std::string in;  // first kKeepBytes bytes of the request
    size_t received = 0;
    std::string out;  // reply bytes still to send
    size_t sent = 0;
    bool whole = false;  // its NUL arrived: it never gives way
    bool writing = false;
    bool watched = false;  // registered with the loop
    bool endListener = false;
    long long acceptedMs = 0;
    MonotonicClock::time_point acceptedAt;
    long long deadline = 0;  // for the reply, once writing
    RequestResult result = RequestResult::Answered;
  };
  using Slot = std::pair<long long, int>;  // (deadline, fd)

  void AcceptAll();
  bool SilentBeyondItsPeersLimit(int fd, uint32_t peerKey);
  bool MakeRoomFor(uint32_t peerKey, const std::string& peerText);
  void OnEvent(int fd);
  void OnReadable(Connection& c);
  void OnWritable(Connection& c);
  // Has the loop wait for `interest` on the connection, registering it the
  // first time. False when the kernel refuses.
  bool Watch(Connection& c, uint32_t interest);
  void Complete(Connection& c);
  void AnswerTurn();
  void ExpireDeadlines();
  void Drop(int fd, ConnectionEnd end);
  void Served(const Connection& c, bool delivered);
  void LimitedLine(const std::string& peer);

  EventLoop& loop_;
  int listenFd_;
  int wakeFd_;
  RequestHandler& handler_;
  ListenerHooks& hooks_;
  Settings settings_;
  bool (*stopRequested_)();
  ConnectionAdmission admission_;
  PeerDiagnostics diagnostics_;
  bool accepting_ = true;
  bool endPending_ = false;     // E was handled this turn; nothing more is read
  std::vector<int> answering_;  // connections whose replies wait for the turn's end
  long long lastFlushMs_ = 0;
  int lonelyDrains_ = 0;  // see kLonelyDrains
  int earlyStops_ = 0;
  std::unordered_map<int, Connection> conns_;
  std::set<Slot> writing_;  // by reply deadline
};

}  // namespace quorin
