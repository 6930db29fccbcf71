// Today's session and usage logs are damaged behind the running server's
// back. The server goes on answering; what the damaged file still held is
// either still read from it or kept aside byte for byte; every session
// ended after the damage is logged; every day file reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fault_helpers.h"
#include "seat_server_child.h"
#include "xml_settings.h"

namespace quorin {

namespace {

struct Damage {
  const char* name;
  std::function<std::string(const std::string&)> apply;
};

const Damage kDamages[] = {
    {"CutInsideAnEntry", [](const std::string& b) { return b.substr(0, b.size() * 2 / 3); }},
    {"CutToNothing", [](const std::string&) { return std::string(); }},
    {"GarbageAfterTheRoot", [](const std::string& b) { return b + "<IPLog><junk"; }},
    {"ZerosInTheMiddle",
     [](const std::string& b) {
       std::string d = b;
       for (size_t i = d.size() / 3; i < d.size() / 3 + 64 && i < d.size(); ++i) d[i] = '\0';
       return d;
     }},
    {"NotXmlAtAll", [](const std::string& b) { return std::string(b.size(), '\x9c'); }},
    {"SameSizeTagsBroken",
     [](const std::string& b) {
       std::string d = b;
       for (char& c : d)
         if (c == '>') c = ']';
       return d;
     }},
};

// What the console's reader makes of `bytes` on their own.
std::map<SessionKey, int> ReadableSessions(const std::string& bytes, const std::string& dir) {
  std::string probe = dir + "/probe/SeatWardenLog20000101.xml";
  std::filesystem::create_directories(dir + "/probe");
  WriteFile(probe, bytes);
  LogAudit a = AuditLogs(dir + "/probe");
  std::filesystem::remove_all(dir + "/probe");
  return SessionKeys(a);
}

bool KeptAside(const std::string& logDir, const std::string& name, const std::string& bytes) {
  for (const auto& e : std::filesystem::directory_iterator(logDir)) {
    std::string n = e.path().filename().string();
    if (n.rfind(name + ".unreadable-", 0) == 0 && ReadFile(e.path().string()) == bytes) return true;
  }
  return false;
}

class DayFileDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(DayFileDamage, ServerGoesOnAndNothingReadableIsLost) {
  std::string dir = MakeTempDir("seatwarden_damage_");
  SeatServerChild server(dir, 10);
  ASSERT_TRUE(server.Start());
  std::map<std::string, std::map<int, int>> before, after;
  ASSERT_TRUE(RunSessions(1, 1, 12, before));

  std::string sessionLog = TodaysLog(server.logDir(), false);
  std::string usageLog = TodaysLog(server.logDir(), true);
  std::string damagedSessions = GetParam().apply(ReadFile(sessionLog));
  std::string damagedUsage = GetParam().apply(ReadFile(usageLog));
  WriteFile(sessionLog, damagedSessions);
  WriteFile(usageLog, damagedUsage);
  std::map<SessionKey, int> stillReadable = ReadableSessions(damagedSessions, dir);

  ASSERT_TRUE(RunSessions(2, 1, 12, after));
  std::string text;
  ASSERT_TRUE(Ask('U', "127.0.0.1", text));
  EXPECT_EQ(text, "10|10");

  LogAudit audit = AuditLogs(server.logDir());
  EXPECT_TRUE(audit.unreadable.empty()) << audit.unreadable.front();
  EXPECT_EQ(Shortfall(after, audit), "");
  std::string name = std::filesystem::path(sessionLog).filename().string();
  // What the reader could still take from the damaged file is in the log,
  // or the damaged file itself was kept.
  bool kept = KeptAside(server.logDir(), name, damagedSessions);
  EXPECT_TRUE(kept || Missing(stillReadable, SessionKeys(audit)).empty())
      << Missing(stillReadable, SessionKeys(audit));
  if (!damagedSessions.empty() && stillReadable.empty()) {
    EXPECT_TRUE(kept) << "the unreadable file was not kept aside";
  }
  // The usage log was begun again or extended: its newest samples are there.
  ASSERT_GE(audit.clients.size(), 24u);
  EXPECT_EQ(audit.clients.back(), 0);
  EXPECT_TRUE(server.Running());
  server.Kill(SIGKILL);
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Faults, DayFileDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace quorin
