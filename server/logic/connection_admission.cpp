/*
 * Decides whether a new connection is taken and tracks each connection's stage, so it can pick
 * which incomplete one gives way and when an unread request is overdue. Add registers a connection
 * in conns_, reading_, evictable_ and its peer's entry, Whole, Completed and GivesWayAgain move it
 * between those sets, and Remove undoes Add. Admit and WithinRate only decide. The sets are
 * ordered by (acceptedMs, id), so begin() is the oldest, and ties are broken by id.
 */
#include "connection_admission.h"

#include <algorithm>

namespace quorin {

// The peer limit is checked before the table limit. A peer at its share is answered from its own
// evictable set even when the table is full, so one peer's flood displaces only that peer's oldest
// incomplete connection.
ConnectionAdmission::Decision ConnectionAdmission::Admit(uint32_t peer, long long nowMs) {
  Decision d;
  auto pit = peers_.find(peer);
  if (pit != peers_.end() && pit->second.open >= perPeer_) {
    NotePressure(nowMs);
    if (pit->second.evictable.empty()) {
      d.kind = Decision::Kind::kRefusePeerFull;
    } else {
      d.kind = Decision::Kind::kAdmitInPlaceOfPeers;
      d.victim = pit->second.evictable.begin()->second;
    }
    // One of the peer's own gives way, so the table does not grow.
    return d;
  }
  // Reached only while the peer is below its share. With capacity 100 and 100 open, the oldest
  // incomplete connection of any peer is named as victim; if none is incomplete, the newcomer is
  // refused.
  if (conns_.size() >= capacity_) {
    NotePressure(nowMs);
    if (evictable_.empty()) {
      d.kind = Decision::Kind::kRefuseTableFull;
    } else {
      d.kind = Decision::Kind::kAdmitInPlaceOfOldest;
      d.victim = evictable_.begin()->second;
    }
  }
  return d;
}

bool ConnectionAdmission::WithinRate(uint32_t peer, long long nowMs) {
  // A top byte of 127 marks a host-order loopback address. A new peer starts with the whole burst.
  // When the rate table is full, idle peers are forgotten first, and the newcomer is turned away
  // only if that frees no room.
  if ((peer >> 24) == 127 || !UnderPressure(nowMs)) return true;
  auto it = rates_.find(peer);
  if (it == rates_.end()) {
    if (rates_.size() >= kRatePeersTracked) {
      ForgetIdleRates(nowMs);
      if (rates_.size() >= kRatePeersTracked) return false;
    }
    it = rates_.emplace(peer, Rate{static_cast<double>(kRequestBurst), nowMs}).first;
  }
  Rate& r = it->second;
  // Tokens refill at kRequestsPerSecond, capped at kRequestBurst. A peer left with 0.4 tokens has
  // 0.4 + 30 * 20 / 1000 = 1.0 after 30 ms, so it is admitted and left with 0.
  r.tokens = Refilled(r, nowMs);
  r.lastMs = nowMs;
  if (r.tokens < 1.0) return false;
  r.tokens -= 1.0;
  return true;
}

void ConnectionAdmission::ForgetIdleRates(long long nowMs) {
  for (auto it = rates_.begin(); it != rates_.end();) {
    // A peer whose bucket is back to the whole burst would start afresh with the same tokens, so
    // dropping it changes no later decision.
    if (Refilled(it->second, nowMs) >= kRequestBurst)
      it = rates_.erase(it);
    else
      ++it;
  }
}

bool ConnectionAdmission::PeerAtLimit(uint32_t peer) const {
  return PeerOpen(peer) >= perPeer_;
}

size_t ConnectionAdmission::PeerOpen(uint32_t peer) const {
  auto pit = peers_.find(peer);
  return pit == peers_.end() ? 0 : pit->second.open;
}

void ConnectionAdmission::Add(int id, uint32_t peer, long long acceptedMs) {
  conns_[id] = Entry{peer, acceptedMs, Stage::kIncomplete};
  reading_.emplace(acceptedMs, id);
  evictable_.emplace(acceptedMs, id);
  Peer& p = peers_[peer];
  ++p.open;
  p.evictable.emplace(acceptedMs, id);
}

void ConnectionAdmission::NoLongerEvictable(int id, const Entry& e) {
  evictable_.erase({e.acceptedMs, id});
  auto pit = peers_.find(e.peer);
  if (pit != peers_.end()) pit->second.evictable.erase({e.acceptedMs, id});
}

void ConnectionAdmission::Whole(int id) {
  auto it = conns_.find(id);
  if (it == conns_.end() || it->second.stage != Stage::kIncomplete) return;
  NoLongerEvictable(id, it->second);
  it->second.stage = Stage::kWhole;
}

void ConnectionAdmission::Completed(int id) {
  auto it = conns_.find(id);
  if (it == conns_.end() || it->second.stage == Stage::kComplete) return;
  NoLongerEvictable(id, it->second);
  reading_.erase({it->second.acceptedMs, id});
  it->second.stage = Stage::kComplete;
}

void ConnectionAdmission::GivesWayAgain(int id) {
  auto it = conns_.find(id);
  if (it == conns_.end() || it->second.stage != Stage::kComplete) return;
  Entry& e = it->second;
  e.stage = Stage::kIncomplete;
  evictable_.emplace(e.acceptedMs, id);
  auto pit = peers_.find(e.peer);
  if (pit != peers_.end()) pit->second.evictable.emplace(e.acceptedMs, id);
}

void ConnectionAdmission::Remove(int id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  const Entry& e = it->second;
  NoLongerEvictable(id, e);
  reading_.erase({e.acceptedMs, id});
  auto pit = peers_.find(e.peer);
  // The peer's entry goes away with its last connection, so peers_ holds only peers with open
  // connections.
  if (pit != peers_.end() && --pit->second.open == 0) peers_.erase(pit);
  conns_.erase(it);
}

long long ConnectionAdmission::ReadDeadline(long long acceptedMs, long long nowMs) const {
  int budget = readBudgetMs_;
  // With a budget of 10000 ms, a request accepted at 1000 ms is due at 11000 ms, or at 1500 ms
  // under pressure. Pressure is judged at nowMs, so every waiting deadline shortens at once.
  if (UnderPressure(nowMs)) budget = std::min(budget, kPressureBudgetMs);
  return acceptedMs + budget;
}

long long ConnectionAdmission::NextReadDeadline(long long nowMs) const {
  if (reading_.empty()) return -1;
  return ReadDeadline(reading_.begin()->first, nowMs);
}

std::pair<int, long long> ConnectionAdmission::Overdue(long long nowMs) const {
  if (reading_.empty()) return {-1, 0};
  const Slot& oldest = *reading_.begin();
  // Only the oldest entry needs checking: every other entry was accepted later and gets the same
  // budget, so its deadline is no earlier.
  if (ReadDeadline(oldest.first, nowMs) > nowMs) return {-1, 0};
  return {oldest.second, oldest.first};
}

}  // namespace quorin
