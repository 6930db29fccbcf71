/*
 * Drives simulated workstations against one server from several client threads, each thread
 * stepping its own workstations through a request script. PlayWorkstations splits the workstations
 * among threads by stride. Each thread repeatedly picks a workstation whose `due` time has come,
 * checks the shared request budget, and calls Advance, which sends one timed request and moves
 * that workstation's step and due time. Every thread fills its own PlayResult, and these are
 * summed after all threads join. AcquireAll uses the same split to send a single acquire per
 * workstation.
 */
#include "workstation_play.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace quorin {

namespace {

using Clock = std::chrono::steady_clock;

struct Workstation {
  int index = 0;
  enum Step { Acquire, KeepAlive, Release } step = Acquire;
  int keepAlivesLeft = 0;
  // The default time point lies in the past, so a new workstation is due at once.
  Clock::time_point due {};
};

// Threads only read this, apart from the atomic counter `sent`.
struct Shared {
  const LoadTarget* target;  // each client thread reaches it from an address of its own
  const PlayOptions* options;
  Clock::time_point deadline;
  std::atomic<uint64_t> sent{0};
};

bool Budget(Shared& shared) {
  if (Clock::now() >= shared.deadline) return false;
  // `fetch_add` hands each call a distinct number, so across all threads exactly `maxRequests`
  // calls pass. With 3, the calls that draw 0, 1 and 2 pass and the fourth fails.
  uint64_t n = shared.sent.fetch_add(1);
  return shared.options->maxRequests == 0 || n < shared.options->maxRequests;
}

// One timed request; false when it failed.
bool Timed(const LoadTarget& target, PlayResult& result, char code, const std::string& arg,
           std::string& text) {
  Exchanged e = ExchangeOnce(target, WireRequest(code, arg));
  if (!e.ok) {
    // A failure is counted under its request code, with no latency.
    result.stats.AddFailure(code);
    return false;
  }
  result.stats.Add(code, e.micros);
  text = ReplyText(e.reply);
  return true;
}

void Advance(Shared& shared, const LoadTarget& target, PlayResult& result, Workstation& w,
             std::mt19937& rng) {
  const PlayOptions& o = *shared.options;
  std::string address = WorkstationAddress(w.index);
  std::string text;
  auto later = std::chrono::milliseconds(o.keepAliveIntervalMs);
  switch (o.mode) {
    // KeepAliveOnly ignores the step and sends S every interval.
    case PlayMode::KeepAliveOnly:
      Timed(target, result, 'S', address, text);
      w.due = Clock::now() + later;
      return;
    case PlayMode::AcquireRelease:
      if (w.step == Workstation::Acquire) {
        if (Timed(target, result, 'I', address + ";" + WorkstationName(w.index), text)) {
          // A refusal ("-1") leaves the step at Acquire, so the workstation asks again on its next
          // turn.
          if (text == "-1") {
            ++result.refused;
          } else {
            ++result.sessions;
            w.step = Workstation::Release;
          }
        }
      } else if (Timed(target, result, 'D', address, text)) {
        w.step = Workstation::Acquire;
      }
      return;
    case PlayMode::Lifecycle:
      break;
  }
  std::uniform_real_distribution<double> unit(0, 1);
  switch (w.step) {
    case Workstation::Acquire:
      if (Timed(target, result, 'I', address + ";" + WorkstationName(w.index), text)) {
        if (text == "-1") {
          ++result.refused;
        } else {
          ++result.sessions;
          w.keepAlivesLeft = o.keepAlives;
          // With `keepAlives` = 3, the count falls 2, 1, 0 on three S requests, and the third
          // moves the step to Release.
          w.step = o.keepAlives > 0 ? Workstation::KeepAlive : Workstation::Release;
        }
      }
      // The interval applies even after a refusal or failure, so a refused workstation does not
      // retry at once.
      w.due = Clock::now() + later;
      return;
    case Workstation::KeepAlive:
      Timed(target, result, 'S', address, text);
      if (--w.keepAlivesLeft <= 0) w.step = Workstation::Release;
      w.due = Clock::now() + later;
      return;
    case Workstation::Release:
      // With `crashFraction` = 0.05, about one release in twenty is skipped.
      if (unit(rng) < o.crashFraction) {
        ++result.crashed;  // gone without a word; comes back with a fresh acquire
      } else {
        Timed(target, result, 'D', address, text);
      }
      w.step = Workstation::Acquire;
      // A released or crashed workstation is due again at once.
      w.due = Clock::now();
      return;
  }
}

void ClientThread(Shared& shared, int thread, PlayResult& result) {
  const PlayOptions& o = *shared.options;
  std::vector<Workstation> mine;
  // For example, 10 workstations on 4 threads give thread 1 the indices 1, 5 and 9, each offset by
  // `firstWorkstation`.
  for (int i = thread; i < o.workstations; i += o.threads) {
    Workstation w;
    w.index = o.firstWorkstation + i;
    mine.push_back(w);
  }
  if (mine.empty()) return;
  // The seed differs per thread, so each thread draws its own crash sequence, and runs with the
  // same seed repeat it.
  std::mt19937 rng(o.seed * 7919u + static_cast<uint32_t>(thread));
  LoadTarget target = FromClient(*shared.target);
  int sentFromSource = 0;
  size_t next = 0;
  for (;;) {
    // The next workstation whose turn has come, round-robin.
    Clock::time_point now = Clock::now();
    size_t pick = mine.size();
    Clock::time_point earliest = Clock::time_point::max();
    for (size_t k = 0; k < mine.size(); ++k) {
      size_t i = (next + k) % mine.size();
      if (mine[i].due <= now) {
        pick = i;
        break;
      }
      earliest = std::min(earliest, mine[i].due);
    }
    // No workstation is due. The thread sleeps until the earliest due time, and ends when that
    // time is not before the deadline.
    if (pick == mine.size()) {
      if (earliest >= shared.deadline) return;
      std::this_thread::sleep_until(std::min(earliest, shared.deadline));
      continue;
    }
    if (!Budget(shared)) return;
    // After `kConnectionsPerSource` requests a new target is taken, and the counter restarts at 1
    // because this request is the first from it.
    if (++sentFromSource > kConnectionsPerSource) {
      target = FromClient(*shared.target);
      sentFromSource = 1;
    }
    Advance(shared, target, result, mine[pick], rng);
    // The search starts after the last pick, so every due workstation gets its turn instead of the
    // lowest index winning each time.
    next = (pick + 1) % mine.size();
  }
}

}  // namespace

std::string WorkstationAddress(int index) {
  return "10." + std::to_string((index >> 16) & 255) + "." + std::to_string((index >> 8) & 255) +
         "." + std::to_string(index & 255);
}

std::string WorkstationName(int index) {
  return "ws" + std::to_string(index) + "|user" + std::to_string(index);
}

PlayResult PlayWorkstations(const LoadTarget& target, const PlayOptions& options) {
  Shared shared;
  shared.target = &target;
  shared.options = &options;
  auto start = Clock::now();
  shared.deadline = start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(options.seconds));
  // At least one thread runs even when `threads` is zero or negative.
  int threads = std::max(1, options.threads);
  std::vector<PlayResult> parts(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { ClientThread(shared, t, parts[static_cast<size_t>(t)]); });
  for (auto& th : pool) th.join();
  PlayResult total;
  // The time is taken after the join, so it includes the threads' sleeps.
  total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& p : parts) {
    total.stats.Merge(p.stats);
    total.sessions += p.sessions;
    total.refused += p.refused;
    total.crashed += p.crashed;
  }
  return total;
}

PlayResult AcquireAll(const LoadTarget& target, int first, int count, int threads) {
  threads = std::max(1, threads);
  std::vector<PlayResult> parts(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      PlayResult& r = parts[static_cast<size_t>(t)];
      LoadTarget from = FromClient(target);
      int sentFromSource = 0;
      // Thread t takes indices first+t, first+t+threads and so on. With first 0, count 5 and two
      // threads, thread 0 sends 0, 2 and 4 and thread 1 sends 1 and 3.
      for (int i = first + t; i < first + count; i += threads) {
        if (++sentFromSource > kConnectionsPerSource) {
          from = FromClient(target);
          sentFromSource = 1;
        }
        Exchanged e = ExchangeOnce(from, WireRequest('I', WorkstationAddress(i) + ";" +
                                                                WorkstationName(i)));
        if (!e.ok) {
          r.stats.AddFailure('I');
          continue;
        }
        r.stats.Add('I', e.micros);
        if (ReplyText(e.reply) == "-1") ++r.refused; else ++r.sessions;
      }
    });
  }
  for (auto& th : pool) th.join();
  PlayResult total;
  total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& p : parts) {
    total.stats.Merge(p.stats);
    total.sessions += p.sessions;
    // `crashed` is not summed here because AcquireAll never counts crashes.
    total.refused += p.refused;
  }
  return total;
}

}  // namespace quorin
