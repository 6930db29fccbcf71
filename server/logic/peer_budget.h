// PeerBudget: at most so many events of one kind per peer address and
// minute; the rest are counted, and one summary line per peer and minute
// says how many were held back. The listener and the request handler use
// one for their diagnostic lines, one for refusal entries in the session
// log and one for the notice that a peer is being limited, so that a
// hostile peer can neither fill the disk nor hide among its own lines.
//
// Times are monotonic milliseconds given by the caller; PeerDiagnostics
// reads them from its RegistryEnvironment. Memory is one small
// entry per peer seen in the last minute; Flush drops idle entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace quorin {

class RegistryEnvironment;

class PeerBudget {
 public:
  // `summary` receives the peer and the number held back in its window.
  using SummaryWriter = std::function<void(const std::string& peer, uint64_t heldBack)>;

  PeerBudget(uint32_t perMinute, SummaryWriter summary);

  // True when one more event of `peer` may go out now; otherwise it is
  // counted as held back. A window that ended first writes its summary.
  bool Take(const std::string& peer, long long nowMs);
  // Whether Take would return true now, without taking.
  bool HasRoom(const std::string& peer, long long nowMs) const;

  // Writes the summaries of ended windows and forgets idle peers; call it
  // now and then (the listener does so about once a second).
  void Flush(long long nowMs);

  size_t PeersTracked() const { return peers_.size(); }

  static constexpr long long kWindowMs = 60000;

 private:
  struct Window {
    long long startMs = 0;
    uint32_t used = 0;
    uint64_t heldBack = 0;
  };
  void Close(const std::string& peer, Window& w);

  uint32_t perMinute_;
  SummaryWriter summary_;
  std::unordered_map<std::string, Window> peers_;
};

// The three budgets the seat server keeps per peer, with their lines, under
// two caps for all peers together: however many addresses a flood comes
// from, no more than kAllLinesPerMinute lines about peers (their summaries
// included) and kAllRefusalsPerMinute refusal entries are written a minute;
// what the caps hold back is summed up in one line each a minute.
class PeerDiagnostics {
 public:
  static constexpr uint32_t kLinesPerMinute = 20;
  static constexpr uint32_t kRefusalsPerMinute = 30;
  static constexpr uint32_t kAllLinesPerMinute = 120;
  static constexpr uint32_t kAllRefusalsPerMinute = 300;

  // `env` (the clock) must outlive the diagnostics.
  explicit PeerDiagnostics(RegistryEnvironment& env);

  // Writes "[peer] text" to the diagnostic log while the peer's line budget
  // lasts.
  void Line(const std::string& peer, const std::string& text);
  // Whether a refused acquisition from `peer` would still be written to the
  // session log; RefusalDone then counts one (written or held back).
  bool RefusalMayBeLogged(const std::string& peer);
  void RefusalDone(const std::string& peer);
  // A notice that the peer is being limited: the first of each minute is
  // written, the rest only counted.
  void Limited(const std::string& peer, const std::string& text);
  // Summaries of ended windows; the listener calls it about once a second.
  void Flush();
  // True when no peer is tracked (nothing is due to be summed up).
  bool Idle() const {
    return lines_.PeersTracked() == 0 && refusals_.PeersTracked() == 0 &&
           limited_.PeersTracked() == 0 && allLines_.PeersTracked() == 0 &&
           allRefusals_.PeersTracked() == 0;
  }

 private:
  // Writes a line about a peer while the cap for all peers lasts.
  void Write(const std::string& line);

  RegistryEnvironment& env_;
  PeerBudget lines_;
  PeerBudget refusals_;
  PeerBudget limited_;
  // One window each (under the empty name) for all peers together.
  PeerBudget allLines_;
  PeerBudget allRefusals_;
};

}  // namespace quorin
