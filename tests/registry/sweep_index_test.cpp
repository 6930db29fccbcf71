// The indexed sweep against the walk over every record: random sequences of
// requests and clock steps (wraps of the tick counter, long silences, a
// counter that goes back) must give the same answers, the same records and
// the same log entries in the same order.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "fake_environment.h"
#include "session_registry.h"

namespace quorin {

namespace {

struct Side {
  explicit Side(SessionRegistry::SweepMode mode, int seats) : pool{seats, seats}, reg(pool, env, mode) {}
  SeatPool pool;
  FakeEnvironment env;
  SessionRegistry reg;
};

std::string Describe(const SessionRecord& r) {
  return r.address + "/" + r.name + "/" + std::to_string(r.count) + "/" + std::to_string(r.status) +
         "/" + std::to_string(r.lastTick) + "/" + std::to_string(r.startTime.minute) + "/" +
         std::to_string(r.endTime.minute);
}

std::vector<std::string> State(const SessionRegistry& reg) {
  std::vector<std::string> out;
  for (const SessionRecord* r : reg.Records()) out.push_back(Describe(*r));
  return out;
}

// Session-log entries from the `from`-th on.
std::vector<std::string> Logged(const FakeEnvironment& env, size_t from) {
  std::vector<std::string> out;
  for (size_t i = from; i < env.sessions.size(); ++i) out.push_back(Describe(env.sessions[i]));
  return out;
}

uint32_t ClockStep(std::mt19937& rng) {
  switch (rng() % 12) {
    case 0: return 0;
    case 1: return 300000 + rng() % 3;                // at the Active limit
    case 2: return 900000 + rng() % 3;                // at the TimedOut limit
    case 3: return 3000000 + rng() % 3;               // at the Terminated limit
    case 4: return 0x80000000u + rng() % 1000000;     // over half the counter
    case 5: return 0u - (rng() % 2000000);            // the counter goes back
    case 6: return 0xFFFFFFFFu - 400000 + rng() % 800000;  // nearly a whole wrap
    default: return rng() % 400000;
  }
}

TEST(SweepIndexTest, IndexedSweepMatchesTheFullWalk) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int seats = 1 + static_cast<int>(rng() % 8);
    Side full(SessionRegistry::SweepMode::Full, seats);
    Side indexed(SessionRegistry::SweepMode::Indexed, seats);
    const uint32_t start = seed % 3 == 0 ? 0xFFFF0000u : 1000u + rng();
    full.env.tick = indexed.env.tick = start;
    const int addresses = 3 + static_cast<int>(rng() % 12);
    size_t logged = 0;
    for (int step = 0; step < 3000; ++step) {
      const uint32_t dt = ClockStep(rng);
      for (Side* s : {&full, &indexed}) s->env.Advance(dt);
      const std::string a = "10.0." + std::to_string(rng() % 3) + "." + std::to_string(rng() % addresses);
      const int op = static_cast<int>(rng() % 10);
      int32_t answers[2] = {0, 0};
      int i = 0;
      for (Side* s : {&full, &indexed}) {
        switch (op) {
          case 0: case 1: case 2: answers[i] = s->reg.Acquire(a, "ws|" + a); break;
          case 3: case 4: answers[i] = s->reg.KeepAlive(a); break;
          case 5: answers[i] = s->reg.Release(a); break;
          case 6: s->reg.Terminate(a); break;
          case 7: case 8: s->reg.Sweep(); break;
          default: answers[i] = s->reg.free(); break;
        }
        ++i;
      }
      ASSERT_EQ(answers[0], answers[1]) << "step " << step << " op " << op;
      ASSERT_EQ(full.pool.free, indexed.pool.free) << "step " << step;
      ASSERT_EQ(State(full.reg), State(indexed.reg)) << "step " << step;
      ASSERT_EQ(full.env.sessions.size(), indexed.env.sessions.size()) << "step " << step;
      ASSERT_EQ(Logged(full.env, logged), Logged(indexed.env, logged)) << "step " << step;
      logged = full.env.sessions.size();
      ASSERT_EQ(full.env.usage, indexed.env.usage) << "step " << step;
      full.env.usage.clear();
      indexed.env.usage.clear();
    }
  }
}

// A registry large enough that a wrong early stop of the walk would show:
// holders active 100 ms apart, one sweep that must expire exactly the ones
// idle for more than five minutes, logged in address order.
TEST(SweepIndexTest, LargeRegistryExpiresExactlyTheIdleOnes) {
  Side s(SessionRegistry::SweepMode::Indexed, 5000);
  for (int i = 0; i < 2900; ++i) {
    s.reg.Acquire("10." + std::to_string(i % 7) + ".0." + std::to_string(i), "w|u");
    s.env.Advance(100);
  }
  s.env.Advance(100000);  // the first 900 are now idle too long
  s.reg.Sweep();
  size_t idle = 0;
  for (const SessionRecord* r : s.reg.Records()) {
    const bool tooLong = s.env.tick - r->lastTick > SessionRegistry::kActiveLimitMs;
    EXPECT_EQ(r->status, tooLong ? TimedOut : Active) << r->address;
    idle += tooLong;
  }
  EXPECT_EQ(idle, 900u);
  ASSERT_EQ(s.env.sessions.size(), idle);
  for (size_t i = 1; i < s.env.sessions.size(); ++i)
    EXPECT_LT(s.env.sessions[i - 1].address, s.env.sessions[i].address) << "address order";
  EXPECT_EQ(s.pool.free, 5000 - static_cast<int>(2900 - idle));
}

// 4000 holders fall silent at once: each turn expires one slice of them,
// whatever its requests, every one is logged exactly once, and an
// acquisition that finds no free seat still gets one owed by the time-out.
TEST(SweepIndexTest, AMassExpiryIsDoneInSlicesPerTurn) {
  const size_t kSlice = SessionRegistry::kSweepSlice;
  const int kHolders = 4000;
  Side s(SessionRegistry::SweepMode::Indexed, kHolders);
  auto address = [](int i) { return "10." + std::to_string(i / 65536) + "." +
                                    std::to_string(i / 256 % 256) + "." + std::to_string(i % 256); };
  for (int i = 0; i < kHolders; ++i) ASSERT_GE(s.reg.Acquire(address(i), "w|u"), 0);
  s.env.Advance(SessionRegistry::kActiveLimitMs + 1000);
  s.reg.BeginTurn();
  s.reg.Sweep();
  EXPECT_EQ(s.env.sessions.size(), kSlice) << "one sweep expired more than its slice";
  s.reg.Sweep();
  EXPECT_EQ(s.env.sessions.size(), kSlice) << "sweeps of one turn share its slice";
  // The turn's slice is used up and the slice freed as many seats: take them
  // all, then one more acquisition is owed a seat by a silent holder.
  for (size_t i = 0; i < kSlice; ++i) ASSERT_GE(s.reg.Acquire(address(100000 + i), "w|n"), 0);
  EXPECT_EQ(s.pool.free, 0);
  EXPECT_EQ(s.reg.Acquire("10.200.0.1", "w|late"), 0) << "refused a seat owed by the time-out";
  EXPECT_EQ(s.env.sessions.size(), kSlice + 1);
  int turns = 1;
  while (s.env.sessions.size() < static_cast<size_t>(kHolders) && turns < 100) {
    const size_t before = s.env.sessions.size();
    s.reg.BeginTurn();
    s.reg.Sweep();
    EXPECT_LE(s.env.sessions.size() - before, kSlice);
    ++turns;
  }
  EXPECT_EQ(turns, static_cast<int>((kHolders + kSlice - 1) / kSlice));
  std::set<std::string> logged;
  for (const SessionRecord& r : s.env.sessions) logged.insert(r.address);
  EXPECT_EQ(logged.size(), static_cast<size_t>(kHolders)) << "a holder logged twice or never";
  EXPECT_EQ(s.pool.free, kHolders - static_cast<int>(kSlice) - 1);
}

}  // namespace

}  // namespace quorin
