// Soak: thousands of simulated workstations against the real SeatWarden for a
// bounded time, with the seat invariants checked throughout and the daily
// logs audited at the end.
//
// Every workstation is played by one client thread at a time, so the test
// knows exactly which workstations hold a seat and with what count, and which
// sessions must have ended with which reason. A checker pauses the players
// now and then (no request in flight), compares the U and Q replies with that
// knowledge, and stops a few holders as an administrator would. No
// workstation stays silent long enough to time out.
//
// Short by default (a CI step); SOAK_SECONDS, SOAK_WORKSTATIONS and
// SOAK_SEATS make the long form.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "log_audit.h"
#include "seat_protocol.h"
#include "seat_server_child.h"

namespace quorin {

namespace {

using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::string Address(int i) {
  return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
         std::to_string(i & 255);
}

struct Station {
  int count = 0;            // acquisitions held (0: holds no seat)
  bool terminated = false;  // stopped by the administrator, record still listed
  int keepAlivesLeft = 0;
  std::map<int, int> ended;  // reason -> sessions that must be in the log
};

// Pauses the players: Enter/Leave around each request, Pause/Resume around a check.
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return !paused_; });
    ++inFlight_;
  }
  void Leave() {
    std::lock_guard<std::mutex> l(m_);
    --inFlight_;
    cv_.notify_all();
  }
  void Pause() {
    std::unique_lock<std::mutex> l(m_);
    paused_ = true;
    cv_.wait(l, [&] { return inFlight_ == 0; });
  }
  void Resume() {
    std::lock_guard<std::mutex> l(m_);
    paused_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool paused_ = false;
  int inFlight_ = 0;
};

class Soak {
 public:
  Soak(int workstations, int seats) : stations_(workstations), seats_(seats) {}

  // One step of workstation i's script; protocol failures are collected.
  void Step(int i, std::mt19937& rng) {
    Station& s = stations_[i];
    std::string a = Address(i), text;
    std::uniform_int_distribution<int> pct(0, 99);
    if (s.count == 0) {
      // Idle (or stopped): asks for a seat now and then, so that most of the
      // traffic comes from holders working through their sessions.
      if (pct(rng) >= 10) return;
      if (!Ask('I', a + ";ws" + std::to_string(i) + "|user" + std::to_string(i), text)) {
        Fail("I for " + a + " got no reply");
        return;
      }
      if (text == "-1") {
        ++s.ended[3];
        ++refused_;
      } else {
        s.count = 1;
        s.terminated = false;
        s.keepAlivesLeft = 1 + pct(rng) % 4;
        ++grants_;
      }
      return;
    }
    if (s.keepAlivesLeft > 0) {
      --s.keepAlivesLeft;
      if (!Ask('S', a, text)) return Fail("S for " + a + " got no reply");
      if (text != "60") Fail("S for holder " + a + " answered \"" + text + "\"");
      return;
    }
    int roll = pct(rng);
    if (roll < 5) {
      // Crashed without a release; after its restart it asks again, and the
      // server counts a second acquisition on the same seat.
      if (!Ask('I', a + ";ws" + std::to_string(i) + "|user" + std::to_string(i), text))
        return Fail("I for " + a + " got no reply");
      if (text == "-1") Fail("holder " + a + " was refused on acquiring again");
      ++s.count;
      s.keepAlivesLeft = 1;
      return;
    }
    if (!Ask('D', a, text)) return Fail("D for " + a + " got no reply");
    if (--s.count == 0) {
      ++s.ended[0];
      ++releases_;
    } else {
      s.keepAlivesLeft = 1;
    }
  }

  // Pauses nothing itself: call with the players paused.
  void Check(std::mt19937& rng) {
    std::string u, q;
    if (!Ask('U', "127.0.0.1", u) || !SendWire(std::string("Q127.0.0.1") + '\0', q))
      return Fail("U or Q got no reply");
    ++checks_;
    ParsedListing listing = ParseListing(q);
    if (!listing.whole) return Fail("Q listing is not groups of five fields");
    int active = 0;
    std::set<std::string> seen;
    std::map<std::string, int> listedCounts;
    for (const ListedRecord& r : listing.records) {
      if (!seen.insert(r.address).second) Fail("address listed twice: " + r.address);
      if (r.status == "0") {
        ++active;
        listedCounts[r.address] = r.CountValue();
      } else if (r.status != "2") {
        Fail("unexpected status " + r.status + " for " + r.address);
      }
    }
    std::string want = FormatSeatStatus(seats_ - active, seats_);
    if (u != want) Fail("U answered \"" + u + "\" with " + std::to_string(active) + " active");
    if (active > seats_) Fail("more seats lent than exist");
    std::map<std::string, int> heldCounts;
    for (size_t i = 0; i < stations_.size(); ++i)
      if (stations_[i].count > 0) heldCounts[Address(static_cast<int>(i))] = stations_[i].count;
    if (heldCounts != listedCounts)
      Fail("holders listed differ from the holders played (" + std::to_string(listedCounts.size()) +
           " listed, " + std::to_string(heldCounts.size()) + " played)");

    // The administrator stops a few holders.
    std::vector<int> holders;
    for (size_t i = 0; i < stations_.size(); ++i)
      if (stations_[i].count > 0) holders.push_back(static_cast<int>(i));
    std::shuffle(holders.begin(), holders.end(), rng);
    for (size_t k = 0; k < holders.size() && k < 3; ++k) {
      int i = holders[k];
      std::string text;
      if (!Ask('T', Address(i), text)) return Fail("T got no reply");
      stations_[i].count = 0;
      stations_[i].terminated = true;
      ++stations_[i].ended[2];
      ++terminations_;
    }
  }

  // Ends the server with E; every holder's session ends with reason 0.
  void EndAll() {
    std::string text;
    if (!Ask('E', "127.0.0.1", text) || text != "0") Fail("E answered \"" + text + "\"");
    for (Station& s : stations_) {
      if (s.count > 0) {
        ++s.ended[0];
        ++endedAtStop_;
      }
    }
  }

  std::map<std::string, std::map<int, int>> Expected() const {
    std::map<std::string, std::map<int, int>> out;
    for (size_t i = 0; i < stations_.size(); ++i)
      for (const auto& [reason, n] : stations_[i].ended)
        if (n) out[Address(static_cast<int>(i))][reason] = n;
    return out;
  }

  int InUse() const {
    int n = 0;
    for (const Station& s : stations_) n += s.count > 0;
    return n;
  }

  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> l(failMutex_);
    if (failures_.size() < 20) failures_.push_back(what);
  }

  std::vector<Station> stations_;
  int seats_;
  std::atomic<long> grants_{0}, releases_{0}, refused_{0};
  long terminations_ = 0, endedAtStop_ = 0, checks_ = 0;
  std::mutex failMutex_;
  std::vector<std::string> failures_;
};

TEST(Soak, InvariantsHoldAndEveryChangeIsLogged) {
  const int seconds = EnvInt("SOAK_SECONDS", 15);
  const int workstations = EnvInt("SOAK_WORKSTATIONS", 2000);
  const int seats = EnvInt("SOAK_SEATS", 300);
  const int threads = 4;
  std::string dir = MakeTempDir("seatwarden_soak_");
  SeatServerChild server(dir, seats);
  ASSERT_TRUE(server.Start());

  Soak soak(workstations, seats);
  Gate gate;
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> players;
  for (int t = 0; t < threads; ++t) {
    players.emplace_back([&, t] {
      std::mt19937 rng(1000 + t);
      // Round-robin over this thread's workstations: none stays silent for long.
      for (int i = t; Clock::now() < deadline; i = i + threads < workstations ? i + threads : t) {
        gate.Enter();
        soak.Step(i, rng);
        gate.Leave();
      }
    });
  }
  std::mt19937 rng(7);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gate.Pause();
    soak.Check(rng);
    gate.Resume();
  }
  for (auto& p : players) p.join();
  soak.Check(rng);
  int inUseAtStop = soak.InUse();
  soak.EndAll();
  EXPECT_EQ(server.WaitExit(20000), 0);

  for (const std::string& f : soak.failures_) ADD_FAILURE() << f;
  std::printf("soak: %d s, %d workstations, %d seats: %ld grants, %ld releases, %ld refused, "
              "%ld stopped, %ld ended at stop, %ld checks\n",
              seconds, workstations, seats, soak.grants_.load(), soak.releases_.load(),
              soak.refused_.load(), soak.terminations_, soak.endedAtStop_, soak.checks_);
  EXPECT_GT(soak.checks_, 3);
  EXPECT_GT(soak.refused_.load(), 0) << "the load never ran out of seats";

  LogAudit audit = AuditLogs(server.logDir());
  EXPECT_TRUE(audit.unreadable.empty()) << audit.unreadable.front();
  EXPECT_TRUE(audit.repaired.empty()) << audit.repaired.front();
  EXPECT_EQ(DiffTallies(soak.Expected(), audit.ByAddress()), "");

  // Usage: one sample per change of seats in use, each one seat up or down.
  long changes = soak.grants_ + soak.releases_ + soak.terminations_;
  EXPECT_EQ(static_cast<long>(audit.clients.size()), changes);
  int previous = 0;
  for (size_t k = 0; k < audit.clients.size(); ++k) {
    if (std::abs(audit.clients[k] - previous) != 1) {
      ADD_FAILURE() << "usage sample " << k << " jumps from " << previous << " to "
                    << audit.clients[k];
      break;
    }
    previous = audit.clients[k];
  }
  EXPECT_EQ(previous, inUseAtStop);
  for (int l : audit.licences) EXPECT_EQ(l, seats);
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace quorin
