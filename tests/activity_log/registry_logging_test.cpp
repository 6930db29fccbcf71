// The seat server's registry with its real surroundings: every ended,
// expired, stopped or refused session and every change of the seats in use
// must reach today's files in the log folder.
#include <gtest/gtest.h>

#include "log_names.h"
#include "log_test_env.h"
#include "server_environment.h"
#include "session_registry.h"
#include "xml_settings.h"

namespace quorin {

namespace {

// The real environment with a tick counter the test moves.
class SteppedEnvironment : public ServerEnvironment {
 public:
  SteppedEnvironment() : ServerEnvironment(false) {}
  uint32_t Tick() override { return tick; }
  uint32_t tick = 1000;
};

using RegistryLogging = LogTestEnv;

TEST_F(RegistryLogging, EveryEndedSessionAndSeatChangeIsWritten) {
  SystemTime today = GetLocalTime();
  SeatPool pool{1, 1};
  SteppedEnvironment env;
  SessionRegistry registry(pool, env);

  ASSERT_EQ(registry.Acquire("10.0.0.1", "pc1|kim"), 0);   // sample 1
  ASSERT_EQ(registry.Acquire("10.0.0.2", "pc2|lee"), -1);  // refused
  ASSERT_EQ(registry.Release("10.0.0.1"), 1);              // closed, sample 0
  ASSERT_EQ(registry.Acquire("10.0.0.3", "pc3|park"), 0);  // sample 1
  registry.Terminate("10.0.0.3");                          // sample 0, terminated
  ASSERT_EQ(registry.Acquire("10.0.0.4", "pc4|choi"), 0);  // sample 1
  env.tick += SessionRegistry::kActiveLimitMs + 1;
  registry.Sweep();                                        // timed out, no sample
  ASSERT_EQ(registry.Acquire("10.0.0.5", "pc5|jung"), 0);  // sample 1
  registry.EndAll();                                       // closed, no sample

  // Midnight between the first and the last line would split the files.
  ASSERT_EQ(GetDateText(GetLocalTime()), GetDateText(today));
  std::string folder = GetLogFolder(false);
  CXMLSettings sessionsXml;
  ASSERT_TRUE(sessionsXml.SetFile(folder + GetSessionLogName(today.year, today.month, today.day)));
  std::vector<Session> sessions;
  ASSERT_TRUE(sessionsXml.ReadSessions(GetSessionDayName(today), sessions));
  std::vector<std::pair<std::string, int>> logged;
  for (const auto& s : sessions) logged.emplace_back(s.address, s.reason);
  EXPECT_EQ(logged, (std::vector<std::pair<std::string, int>>{
                        {"10.0.0.2", Failed},
                        {"10.0.0.1", Active},
                        {"10.0.0.3", Terminated},
                        {"10.0.0.4", TimedOut},
                        {"10.0.0.5", Active}}));
  EXPECT_EQ(sessions[0].start, sessions[0].end);
  EXPECT_EQ(sessions[1].user, "pc1|kim");

  CXMLSettings usageXml;
  ASSERT_TRUE(usageXml.SetFile(folder + GetUsageLogName(today.year, today.month, today.day)));
  std::string licences;
  ASSERT_TRUE(usageXml.GetValue("", "Licences", licences, " "));
  EXPECT_EQ(licences, "1");
  std::vector<Usage> samples;
  ASSERT_TRUE(usageXml.ReadUsage(GetUsageDayName(today), samples));
  std::vector<int> clients;
  for (const auto& u : samples) clients.push_back(u.clients);
  EXPECT_EQ(clients, (std::vector<int>{1, 0, 1, 0, 1, 1}));
}

}  // namespace

}  // namespace quorin
