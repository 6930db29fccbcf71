#include "connection_admission.h"

#include <algorithm>

namespace quorin {

ConnectionAdmission::Decision ConnectionAdmission::Admit(uint32_t peer, long long nowMs) {
  Decision d;
  auto pit = peers_.find(peer);
  if (pit != peers_.end() && pit->second.open >= kPerPeerConnections) {
    NotePressure(nowMs);
    if (pit->second.incomplete.empty()) {
      d.kind = Decision::Kind::kRefusePeerFull;
    } else {
      d.kind = Decision::Kind::kAdmitInPlaceOfPeers;
      d.victim = pit->second.incomplete.begin()->second;
    }
    // One of the peer's own gives way, so the table does not grow.
    return d;
  }
  if (conns_.size() >= capacity_) {
    NotePressure(nowMs);
    if (incomplete_.empty()) {
      d.kind = Decision::Kind::kRefuseTableFull;
    } else {
      d.kind = Decision::Kind::kAdmitInPlaceOfOldest;
      d.victim = incomplete_.begin()->second;
    }
  }
  return d;
}

bool ConnectionAdmission::PeerAtLimit(uint32_t peer) const {
  return PeerOpen(peer) >= kPerPeerConnections;
}

size_t ConnectionAdmission::PeerOpen(uint32_t peer) const {
  auto pit = peers_.find(peer);
  return pit == peers_.end() ? 0 : pit->second.open;
}

void ConnectionAdmission::Add(int id, uint32_t peer, long long acceptedMs) {
  conns_[id] = Entry{peer, acceptedMs, true};
  incomplete_.emplace(acceptedMs, id);
  Peer& p = peers_[peer];
  ++p.open;
  p.incomplete.emplace(acceptedMs, id);
}

void ConnectionAdmission::Completed(int id) {
  auto it = conns_.find(id);
  if (it == conns_.end() || !it->second.incomplete) return;
  it->second.incomplete = false;
  incomplete_.erase({it->second.acceptedMs, id});
  peers_[it->second.peer].incomplete.erase({it->second.acceptedMs, id});
}

void ConnectionAdmission::Remove(int id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  const Entry& e = it->second;
  if (e.incomplete) incomplete_.erase({e.acceptedMs, id});
  auto pit = peers_.find(e.peer);
  if (pit != peers_.end()) {
    if (e.incomplete) pit->second.incomplete.erase({e.acceptedMs, id});
    if (--pit->second.open == 0) peers_.erase(pit);
  }
  conns_.erase(it);
}

long long ConnectionAdmission::ReadDeadline(long long acceptedMs, long long nowMs) const {
  int budget = readBudgetMs_;
  if (UnderPressure(nowMs)) budget = std::min(budget, kPressureBudgetMs);
  return acceptedMs + budget;
}

long long ConnectionAdmission::NextReadDeadline(long long nowMs) const {
  if (incomplete_.empty()) return -1;
  return ReadDeadline(incomplete_.begin()->first, nowMs);
}

std::pair<int, long long> ConnectionAdmission::Overdue(long long nowMs) const {
  if (incomplete_.empty()) return {-1, 0};
  const Slot& oldest = *incomplete_.begin();
  if (ReadDeadline(oldest.first, nowMs) > nowMs) return {-1, 0};
  return {oldest.second, oldest.first};
}

}  // namespace quorin
