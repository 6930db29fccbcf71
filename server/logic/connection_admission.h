// ConnectionAdmission: which connections the listener takes, which give
// way, and how long an incomplete request may take.
//
// The policy knows connections only by an identifier (the listener uses the
// descriptor), their peer's IPv4 address, the moment they were accepted and
// whether their request is still incomplete; it does no I/O and reads no
// clock (times are monotonic milliseconds given by the caller).
//
// A hostile peer cannot crowd others out: it holds at most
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

  // `capacity`: connections held at most; `readBudgetMs`: the time an
  // incomplete request gets while there is no pressure.
  ConnectionAdmission(size_t capacity, int readBudgetMs)
      : capacity_(capacity), readBudgetMs_(readBudgetMs) {}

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
  bool UnderPressure(long long nowMs) const {
    return conns_.size() * 2 >= capacity_ || nowMs < pressureUntil_;
  }

  size_t capacity_;
  int readBudgetMs_;
  long long pressureUntil_ = 0;
  std::unordered_map<int, Entry> conns_;
  std::set<Slot> reading_;    // incomplete and whole ones: read deadlines, oldest first
  std::set<Slot> evictable_;  // incomplete ones, oldest first
  std::unordered_map<uint32_t, Peer> peers_;
};

}  // namespace quorin
