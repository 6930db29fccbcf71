// The server is killed (SIGKILL) at random moments under load and started
// again on the same files, round after round. After each restart it
// answers, every day file reads back, nothing logged before is lost, and
// every session whose end a workstation saw answered is in the log.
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
#include "seat_server_child.h"

namespace {

// Plays workstations 10.<round>.<thread>.<n>: acquire, keep alive, release;
// records each session whose end was answered, until a request fails. A
// server killed while serving closes the connection without a reply: only a
// reply text counts as an answer.
void Player(int round, int thread, std::map<std::string, std::map<int, int>>& ended,
            std::mutex& m, std::atomic<bool>& stop) {
  for (int n = 0; n < 250 && !stop; ++n) {
    std::string a = "10." + std::to_string(round) + "." + std::to_string(thread) + "." +
                    std::to_string(n), text;
    if (!Ask('I', a + ";ws|kill", text, 2000) || text.empty()) return;
    if (text == "-1") {
      std::lock_guard<std::mutex> l(m);
      ++ended[a][3];
      continue;
    }
    if (!Ask('S', a, text, 2000) || text.empty()) return;
    if (!Ask('D', a, text, 2000) || text.empty()) return;
    std::lock_guard<std::mutex> l(m);
    ++ended[a][0];
  }
}

TEST(KillRestart, NothingLoggedIsLostAndFilesStayReadable) {
  const int rounds = std::getenv("FAULT_ROUNDS") ? std::atoi(std::getenv("FAULT_ROUNDS")) : 6;
  std::string dir = MakeTempDir("seatwarden_kill_");
  SeatServerChild server(dir, 3);
  std::mt19937 rng(42);
  std::map<std::string, std::map<int, int>> answered;
  LogAudit previous;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(server.Start());
    std::string text;
    ASSERT_TRUE(Ask('U', "127.0.0.1", text));
    EXPECT_EQ(text, "3|3");  // nothing of the registry survives a restart

    std::mutex m;
    std::atomic<bool> stop{false};
    std::vector<std::thread> players;
    for (int t = 0; t < 4; ++t)
      players.emplace_back(Player, round, t, std::ref(answered), std::ref(m), std::ref(stop));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 600)(rng)));
    EXPECT_EQ(server.Kill(SIGKILL), 128 + SIGKILL);
    stop = true;
    for (auto& p : players) p.join();

    LogAudit audit = AuditLogs(server.logDir());
    EXPECT_TRUE(audit.unreadable.empty()) << audit.unreadable.front();
    EXPECT_EQ(Missing(SessionKeys(previous), SessionKeys(audit)), "");
    EXPECT_EQ(Shortfall(answered, audit), "");
    previous = audit;
  }
  // A last start: the server answers and the torn ends, if any, are mended
  // by its first writes.
  ASSERT_TRUE(server.Start());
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
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
