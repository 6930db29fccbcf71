// ConnectionAdmission: which connections the listener takes, which give
// way, and how long an incomplete request may take.
//
// The policy knows connections only by an identifier (the listener uses the
// descriptor), their peer's IPv4 address, the moment they were accepted and
// whether their request is still incomplete; it does no I/O and reads no
// clock (times are monotonic milliseconds given by the caller).
//
// A hostile peer cannot crowd others out. While the listener is under
// pressure (below), each peer opens at most kRequestsPerSecond connections
// a second (kRequestBurst at once); its further ones are turned away unread,
// decided first, before any work is done for them. Loopback peers (this
// machine's own tools) are held to no rate, and without pressure nobody is:
// a single busy client is served as fast as it asks. A peer holds at most
// kPerPeerConnections connections (its oldest incomplete one gives way to
// its newest), a full table gives up the oldest incomplete connection of
// all, and while the table is half full or a peer was limited in the last
// kPressureHoldMs an incomplete request gets kPressureBudgetMs instead of
// the whole connection budget. A connection whose whole request has arrived
// (its NUL was read, even if its end was not) is never chosen to give way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

namespace quorin {

class ConnectionAdmission {
 public:
  // Open connections one peer address may hold.
  static constexpr size_t kPerPeerConnections = 32;
  // The read budget of an incomplete request under pressure.
  static constexpr int kPressureBudgetMs = 500;
  // How long a limit keeps the listener under pressure.
  static constexpr long long kPressureHoldMs = 5000;
  // Connections (one request each) a peer may open a second under
  // pressure, and at once.
  static constexpr int kRequestsPerSecond = 20;
  static constexpr int kRequestBurst = 100;
  // Peers whose rate is followed at most; beyond, a new peer is turned away
  // under pressure until idle ones are forgotten.
  static constexpr size_t kRatePeersTracked = 262144;

  // `capacity`: connections held at most; `readBudgetMs`: the time an
  // incomplete request gets while there is no pressure; `perPeer`: the
  // connections one peer address may hold.
  ConnectionAdmission(size_t capacity, int readBudgetMs, size_t perPeer = kPerPeerConnections)
      : capacity_(capacity), perPeer_(perPeer), readBudgetMs_(readBudgetMs) {}

  // What to do with a new connection from `peer`.
  struct Decision {
    enum class Kind {
      kAdmit,
      kAdmitInPlaceOfPeers,    // `victim`, the peer's oldest incomplete one, goes
      kAdmitInPlaceOfOldest,   // `victim`, the oldest incomplete one of all, goes
      kRefusePeerFull,         // the peer is at its limit, all of them complete
      kRefuseTableFull,        // the table is full of complete ones
    };
    Kind kind = Kind::kAdmit;
    int victim = -1;
    bool PeerLimited() const {
      return kind == Kind::kAdmitInPlaceOfPeers || kind == Kind::kRefusePeerFull;
    }
  };
  // Decides for a new connection; a decision that limits anybody puts the
  // listener under pressure from `nowMs`. The caller removes the victim
  // before it adds the newcomer.
  Decision Admit(uint32_t peer, long long nowMs);

  // Under pressure, takes one of `peer`'s connections from its rate: false
  // when the peer is over its rate and the connection is to be closed
  // unread. Without pressure always true, and nothing is taken.
  bool WithinRate(uint32_t peer, long long nowMs);
  // Forgets the rates of peers that are back to their whole burst; the
  // listener calls it about once a second.
  void ForgetIdleRates(long long nowMs);
  size_t RatePeersTracked() const { return rates_.size(); }
  bool UnderPressure(long long nowMs) const {
    return conns_.size() * 2 >= capacity_ || nowMs < pressureUntil_;
  }

  // Whether `peer` holds its whole share of connections.
  bool PeerAtLimit(uint32_t peer) const;
  // Open connections of `peer`.
  size_t PeerOpen(uint32_t peer) const;
  // True when the table is full and no connection could give way.
  bool NoneCanGiveWay() const { return conns_.size() >= capacity_ && evictable_.empty(); }
  bool HasRoom() const { return conns_.size() < capacity_; }
  size_t Open() const { return conns_.size(); }
  size_t Capacity() const { return capacity_; }

  // Puts the listener under pressure (a peer was limited) from `nowMs`.
  void NotePressure(long long nowMs) { pressureUntil_ = nowMs + kPressureHoldMs; }

  // A connection taken (its request incomplete).
  void Add(int id, uint32_t peer, long long acceptedMs);
  // Its whole request has arrived, only its end has not: it no longer gives
  // way, but keeps its read deadline.
  void Whole(int id);
  // Its request is complete: it no longer gives way nor has a read deadline.
  void Completed(int id);
  // A complete connection that gives way again, in its accepted order, like
  // an incomplete one (a reply that has stalled, or a connection idle
  // between requests), without a read deadline; Completed takes it back.
  void GivesWayAgain(int id);
  // The connection is gone.
  void Remove(int id);

  // The read deadline of an incomplete request accepted at `acceptedMs`.
  long long ReadDeadline(long long acceptedMs, long long nowMs) const;
  // The earliest read deadline of an incomplete request, or -1.
  long long NextReadDeadline(long long nowMs) const;
  // An incomplete connection whose read deadline has passed, with its
  // accepted moment, oldest first; -1 when none.
  std::pair<int, long long> Overdue(long long nowMs) const;

 private:
  using Slot = std::pair<long long, int>;  // (accepted, id)
  enum class Stage { kIncomplete, kWhole, kComplete };
  struct Entry {
    uint32_t peer = 0;
    long long acceptedMs = 0;
    Stage stage = Stage::kIncomplete;
  };
  struct Peer {
    size_t open = 0;
    std::set<Slot> evictable;  // its incomplete ones, oldest first
  };
  void NoLongerEvictable(int id, const Entry& e);
  struct Rate {
    double tokens = kRequestBurst;
    long long lastMs = 0;
  };
  static double Refilled(const Rate& r, long long nowMs) {
    const double t = r.tokens + static_cast<double>(nowMs - r.lastMs) * kRequestsPerSecond / 1000.0;
    return t < kRequestBurst ? t : kRequestBurst;
  }

  size_t capacity_;
  size_t perPeer_;
  int readBudgetMs_;
  long long pressureUntil_ = 0;
  std::unordered_map<int, Entry> conns_;
  std::set<Slot> reading_;    // incomplete and whole ones: read deadlines, oldest first
  std::set<Slot> evictable_;  // incomplete ones, oldest first
  std::unordered_map<uint32_t, Peer> peers_;
  std::unordered_map<uint32_t, Rate> rates_;
};

}  // namespace quorin
