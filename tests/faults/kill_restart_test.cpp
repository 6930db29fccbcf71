// The server is killed (SIGKILL) at random moments under load and started
// again on the same files, round after round. After each restart it
// answers, every day file reads back, nothing logged before is lost, every
// holder that was answered is still a holder (its seat counted once), every
// workstation whose release was answered holds nothing, and at the end
// every workstation that was lent a seat has exactly one closed session in
// the logs.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "fault_helpers.h"
#include "seat_protocol.h"
#include "seat_server_child.h"

namespace quorin {

namespace {

constexpr int kSeats = 6;

// What the workstations were told, per address.
struct Told {
  bool lent = false;      // an acquisition was answered with a seat
  bool released = false;  // the release of that seat was answered
  char inFlight = 0;      // a request sent and not answered (the server died)
};

struct Ledger {
  std::mutex m;
  std::map<std::string, Told> told;
  void Send(const std::string& a, char code) {
    std::lock_guard<std::mutex> l(m);
    told[a].inFlight = code;
  }
  void Answered(const std::string& a, char code, const std::string& text) {
    std::lock_guard<std::mutex> l(m);
    Told& t = told[a];
    t.inFlight = 0;
    if (code == 'I' && text != "-1") t.lent = true;
    if (code == 'D') t.released = true;
  }
};

bool Request(Ledger& ledger, char code, const std::string& a, const std::string& arg,
             std::string& text) {
  ledger.Send(a, code);
  if (!Ask(code, arg, text, 2000) || text.empty()) return false;
  ledger.Answered(a, code, text);
  return true;
}

// Plays workstations 10.<round>.<thread>.<n>: acquire, keep alive, and
// mostly release; some keep their seat when the player moves on.
void Player(int round, int thread, Ledger& ledger, std::atomic<bool>& stop) {
  std::mt19937 rng(round * 100 + thread);
  for (int n = 0; n < 250 && !stop; ++n) {
    std::string a = "10." + std::to_string(round) + "." + std::to_string(thread) + "." +
                    std::to_string(n), text;
    if (!Request(ledger, 'I', a, a + ";ws|kill", text)) return;
    if (text == "-1") continue;
    if (!Request(ledger, 'S', a, a, text)) return;
    if (rng() % 8 == 0) continue;  // keeps its seat
    if (!Request(ledger, 'D', a, a, text)) return;
  }
}

// After a restart: the holders the server lists agree with what was
// answered, and the seat count with the holders. Returns the Active holders.
std::vector<std::string> CheckHolders(Ledger& ledger) {
  std::string q, u;
  EXPECT_TRUE(Ask('Q', "127.0.0.1", q));
  EXPECT_TRUE(Ask('U', "127.0.0.1", u));
  ParsedListing listing = ParseListing(q);
  EXPECT_TRUE(listing.whole);
  std::map<std::string, int> listed;
  std::vector<std::string> active;
  for (const ListedRecord& r : listing.records) {
    EXPECT_EQ(listed.count(r.address), 0u) << r.address << " listed twice";
    listed[r.address] = r.StatusValue();
    if (r.StatusValue() == 0) active.push_back(r.address);
  }
  EXPECT_LE(active.size(), static_cast<size_t>(kSeats)) << "a seat lent twice";
  EXPECT_EQ(u, std::to_string(kSeats - static_cast<int>(active.size())) + "|" +
                   std::to_string(kSeats));
  std::lock_guard<std::mutex> l(ledger.m);
  for (const auto& [a, t] : ledger.told) {
    if (t.inFlight) continue;  // either outcome is right
    if (t.lent && !t.released) {
      EXPECT_EQ(listed.count(a) ? listed[a] : -1, 0) << a << " was answered as a holder";
    } else if (t.released) {
      EXPECT_EQ(listed.count(a), 0u) << a << " released, yet listed";
    }
  }
  return active;
}

// Releases what the last round left held, so that seats are free again.
void ReleaseAll(Ledger& ledger, const std::vector<std::string>& active) {
  for (const std::string& a : active) {
    std::string text;
    EXPECT_TRUE(Request(ledger, 'D', a, a, text)) << a;
    std::lock_guard<std::mutex> l(ledger.m);
    ledger.told[a].lent = true;  // a seat the server kept for it, answered or not
  }
}

TEST(KillRestart, AnsweredHoldersSurviveAndEverySessionIsLoggedOnce) {
  const int rounds = std::getenv("FAULT_ROUNDS") ? std::atoi(std::getenv("FAULT_ROUNDS")) : 6;
  std::string dir = MakeTempDir("seatwarden_kill_");
  SeatServerChild server(dir, kSeats);
  std::mt19937 rng(42);
  Ledger ledger;
  LogAudit previous;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(server.Start());
    ReleaseAll(ledger, CheckHolders(ledger));
    {
      std::lock_guard<std::mutex> l(ledger.m);
      // Settled by the listing: what is not listed any more holds nothing.
      for (auto& [a, t] : ledger.told) {
        if (t.inFlight && t.lent) t.released = true;
        t.inFlight = 0;
      }
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> players;
    for (int t = 0; t < 4; ++t)
      players.emplace_back(Player, round, t, std::ref(ledger), std::ref(stop));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 600)(rng)));
    EXPECT_EQ(server.Kill(SIGKILL), 128 + SIGKILL);
    stop = true;
    for (auto& p : players) p.join();

    LogAudit audit = AuditLogs(server.logDir());
    EXPECT_TRUE(audit.unreadable.empty()) << audit.unreadable.front();
    EXPECT_EQ(Missing(SessionKeys(previous), SessionKeys(audit)), "");
    previous = audit;
  }
  // A last start: holders are put back and released, the torn ends, if
  // any, are mended by the first writes, and the clean stop leaves nothing
  // to restore.
  ASSERT_TRUE(server.Start());
  ReleaseAll(ledger, CheckHolders(ledger));
  std::map<std::string, std::map<int, int>> last;
  ASSERT_TRUE(RunSessions(200, 1, 3, last));
  std::string text;
  ASSERT_TRUE(Ask('E', "127.0.0.1", text));
  EXPECT_EQ(server.WaitExit(20000), 0);
  LogAudit audit = AuditLogs(server.logDir());
  EXPECT_TRUE(audit.unreadable.empty());
  EXPECT_TRUE(audit.repaired.empty()) << audit.repaired.front();
  EXPECT_EQ(Missing(SessionKeys(previous), SessionKeys(audit)), "");
  EXPECT_EQ(Shortfall(last, audit), "");
  auto logged = audit.ByAddress();
  size_t lent = 0;
  for (const auto& [a, t] : ledger.told) {
    int closed = logged.count(a) && logged[a].count(0) ? logged[a][0] : 0;
    if (t.lent) {
      ++lent;
      EXPECT_EQ(closed, 1) << a << " was lent a seat";
    } else {
      EXPECT_LE(closed, 1) << a;
    }
  }
  EXPECT_GT(lent, 20u);

  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(Ask('U', "127.0.0.1", text));
  EXPECT_EQ(text, std::to_string(kSeats) + "|" + std::to_string(kSeats))
      << "nothing is restored after a clean stop";
  ASSERT_TRUE(Ask('E', "127.0.0.1", text));
  EXPECT_EQ(server.WaitExit(20000), 0);
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace quorin
