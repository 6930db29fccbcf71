/*
 * Rations log lines per peer with one-minute windows. Each PeerBudget window starts at a peer's
 * first event and counts the events let through and those held back. When a later Take or Flush
 * finds the window ended, Close hands the held-back count to the summary writer and resets it.
 * PeerDiagnostics sends each per-peer line, summaries included, through a second budget kept under
 * the empty name, so those summaries spend from the shared cap too.
 */
#include "peer_budget.h"

#include "diag_log.h"
#include "session_registry.h"

#include <utility>
#include <vector>

namespace quorin {

PeerBudget::PeerBudget(uint32_t perMinute, SummaryWriter summary)
    : perMinute_(perMinute), summary_(std::move(summary)) {}

void PeerBudget::Close(const std::string& peer, Window& w) {
  // Nothing is written for a window in which nothing was held back.
  if (w.heldBack > 0 && summary_) summary_(peer, w.heldBack);
  w.heldBack = 0;
  w.used = 0;
}

bool PeerBudget::Take(const std::string& peer, long long nowMs) {
  auto [it, fresh] = peers_.try_emplace(peer);
  Window& w = it->second;
  if (fresh) {
    w.startMs = nowMs;
  } else if (nowMs - w.startMs >= kWindowMs) {
    Close(peer, w);
    w.startMs = nowMs;
  }
  if (w.used < perMinute_) {
    ++w.used;
    return true;
  }
  ++w.heldBack;
  return false;
}

void PeerBudget::Flush(long long nowMs) {
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (nowMs - it->second.startMs >= kWindowMs) {
      Close(it->first, it->second);
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool PeerBudget::HasRoom(const std::string& peer, long long nowMs) const {
  auto it = peers_.find(peer);
  // Take would open an ended or absent window afresh, so only a zero budget leaves no room.
  if (it == peers_.end() || nowMs - it->second.startMs >= kWindowMs) return perMinute_ > 0;
  return it->second.used < perMinute_;
}

namespace {
std::string Count(uint64_t n) { return std::to_string(n); }
}  // namespace

PeerDiagnostics::PeerDiagnostics(RegistryEnvironment& env)
    : env_(env),
      lines_(kLinesPerMinute,
             [this](const std::string& peer, uint64_t n) {
               Write("[" + peer + "] " + Count(n) +
                     " more lines about this peer were held back in the last minute.");
             }),
      refusals_(kRefusalsPerMinute,
                [this](const std::string& peer, uint64_t n) {
                  Write("[" + peer + "] " + Count(n) +
                        " refused acquisitions from this peer were not written to the "
                        "session log in the last minute.");
                }),
      limited_(1,
               [this](const std::string& peer, uint64_t n) {
                 Write("[" + peer + "] Connection limits held this peer back " + Count(n) +
                       " more times in the last minute.");
               }),
      allLines_(kAllLinesPerMinute,
                [](const std::string&, uint64_t n) {
                  WriteLogUnrationed(Count(n) +
                                     " more lines about peers were held back in the last minute "
                                     "(at most " + Count(kAllLinesPerMinute) +
                                     " for all peers together).");
                }),
      allRefusals_(kAllRefusalsPerMinute, [](const std::string&, uint64_t n) {
        WriteLogUnrationed(Count(n) +
                           " more refused acquisitions were not written to the session log in "
                           "the last minute (at most " + Count(kAllRefusalsPerMinute) +
                           " for all peers together).");
      }) {}

void PeerDiagnostics::Write(const std::string& line) {
  // Each line about a peer, its summaries included, takes from the one window under the empty
  // name, so many addresses together still get at most kAllLinesPerMinute lines.
  if (allLines_.Take("", env_.MonotonicNow())) WriteLogUnrationed(line);
}

void PeerDiagnostics::Line(const std::string& peer, const std::string& text) {
  if (lines_.Take(peer, env_.MonotonicNow())) Write("[" + peer + "] " + text);
}

bool PeerDiagnostics::RefusalMayBeLogged(const std::string& peer) {
  const long long now = env_.MonotonicNow();
  // Both budgets are only looked at here; RefusalDone takes from them afterwards, whether or not
  // the entry was written.
  return refusals_.HasRoom(peer, now) && allRefusals_.HasRoom("", now);
}

void PeerDiagnostics::RefusalDone(const std::string& peer) {
  const long long now = env_.MonotonicNow();
  // Within the peer's own share, the cap for all peers counts (and, when
  // full, holds back) the entry.
  if (refusals_.Take(peer, now)) allRefusals_.Take("", now);
}

void PeerDiagnostics::Limited(const std::string& peer, const std::string& text) {
  if (limited_.Take(peer, env_.MonotonicNow())) Write("[" + peer + "] " + text);
}

void PeerDiagnostics::Flush() {
  long long now = env_.MonotonicNow();
  lines_.Flush(now);
  refusals_.Flush(now);
  limited_.Flush(now);
  // After the peers' summaries, which it may have held back.
  allLines_.Flush(now);
  allRefusals_.Flush(now);
}

}  // namespace quorin
