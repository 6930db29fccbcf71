// Kills a process that writes a busy day's logs at random moments and checks
// after every kill that both files are readable and hold every entry whose
// write had been confirmed, in order, with nothing made up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <set>

#include "insert_journal.h"
#include "log_names.h"
#include "log_test_env.h"
#include "xml_settings.h"

namespace quorin {

namespace {

class CrashTest : public LogTestEnv {};

constexpr int kPrefilled = 3000;  // entries already in the day's files
constexpr int kKills = 60;

// Runs the driver from entry `first`, kills it after `delayUs`, and adds the
// entries it confirmed to `confirmed`.
void RunAndKill(int first, int count, useconds_t delayUs, std::set<int>& confirmed) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::string a = std::to_string(first), b = std::to_string(count);
    execl(LOG_WRITER_DRIVER, LOG_WRITER_DRIVER, a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (delayUs > 0) {
    usleep(delayUs);
    kill(child, SIGKILL);
  }
  int32_t done;
  while (read(fds[0], &done, sizeof done) == sizeof done) confirmed.insert(done);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (delayUs == 0) {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// Entry numbers in the file, in document order; every entry must be whole.
std::vector<int> ReadEntries(const std::string& path, bool usage) {
  CXMLSettings xml;
  EXPECT_TRUE(xml.SetFile(path)) << path;
  std::vector<int> numbers;
  if (usage) {
    std::string licences;
    EXPECT_TRUE(xml.GetValue("", "Licences", licences, " "));
    EXPECT_EQ(licences, "1000");
    std::vector<Usage> u;
    EXPECT_TRUE(xml.ReadUsage("Usage_2024_01_15", u));
    for (const auto& s : u) {
      EXPECT_EQ(s.time, "12:0");
      numbers.push_back(s.clients);
    }
  } else {
    std::vector<Session> s;
    EXPECT_TRUE(xml.ReadSessions("Log_2024_01_15", s));
    for (const auto& e : s) {
      int i = std::stoi(e.address.substr(3));
      EXPECT_EQ(e.user, "host" + std::to_string(i) + "|user");
      EXPECT_EQ(e.reason, i % 4);
      numbers.push_back(i);
    }
  }
  return numbers;
}

void CheckEntries(const std::vector<int>& numbers, const std::set<int>& confirmed, int limit) {
  std::set<int> present;
  int last = -1;
  for (int n : numbers) {
    ASSERT_GT(n, last) << "entries out of order or repeated";
    ASSERT_LT(n, limit) << "an entry that was never written";
    last = n;
    present.insert(n);
  }
  for (int c : confirmed) ASSERT_TRUE(present.count(c)) << "confirmed entry " << c << " lost";
}

// Where the writer's session entries go.
enum class Placement {
  AtTheEnd,  // the day element is the file's last: appends
  MidFile,   // a small element of the day before follows it: inserts
};

const char kEarlierDay[] = "Log_2024_01_14";

// The session of the day before that follows today's element in MidFile.
SessionRecord Overnight() {
  return MakeRecord("10.1.1.1", "overnight|user", 0, MakeTime(2024, 1, 14, 23, 0),
                    MakeTime(2024, 1, 15, 0, 30));
}

void RunKills(const std::string& logDir, Placement placement) {
  std::filesystem::create_directories(logDir);
  const std::string& logDir_ = logDir;
  std::string sessionPath = logDir_ + GetSessionLogName(2024, 1, 15);
  std::string usagePath = logDir_ + GetUsageLogName(2024, 1, 15);
  {
    CXMLSettings s, u;
    s.SetFile(sessionPath);
    u.SetFile(usagePath);
    u.AddValue("", "Licences", "1000");
    SystemTime noon = MakeTime(2024, 1, 15, 12, 0);
    for (int i = 0; i < kPrefilled; ++i) {
      SessionRecord r = MakeRecord("10." + std::to_string(i), "host" + std::to_string(i) + "|user",
                                   static_cast<uint8_t>(i % 4), noon, noon);
      s.DumpSession("Log_2024_01_15", r);
      u.DumpUsage("Usage_2024_01_15", 12, 0, i);
    }
    if (placement == Placement::MidFile) s.DumpSession(kEarlierDay, Overnight());
    s.Save();
    u.Save();
  }
  std::set<int> all;  // every entry confirmed so far
  for (int i = 0; i < kPrefilled; ++i) all.insert(i);

  std::mt19937 rng(4242);
  int torn = 0;
  int journals = 0;  // left by a kill in the middle of an insert
  int next = kPrefilled;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<int> confirmed;
    RunAndKill(next, 1000000, 1000 + rng() % 40000, confirmed);
    int limit = next + 1000000;
    for (int c : confirmed) all.insert(c);
    // What the server does first when it starts again.
    PosixLogFiles files;
    InsertRecovery recovery = RecoverInsert(files, sessionPath);
    ASSERT_NE(recovery, InsertRecovery::Failed);
    journals += recovery != InsertRecovery::NoJournal;
    if (placement == Placement::MidFile) {
      CXMLSettings xml;
      std::vector<std::string> days;
      std::vector<Session> overnight;
      ASSERT_TRUE(xml.SetFile(sessionPath));
      xml.GetNodeNames(days);
      ASSERT_EQ(days, (std::vector<std::string>{"Log_2024_01_15", kEarlierDay}));
      ASSERT_TRUE(xml.ReadSessions(kEarlierDay, overnight));
      ASSERT_EQ(overnight.size(), 1u);
      EXPECT_EQ(overnight[0].user, "overnight|user");
    }
    std::vector<int> sessions = ReadEntries(sessionPath, false);
    CheckEntries(sessions, all, limit);
    CheckEntries(ReadEntries(usagePath, true), all, limit);
    torn += !IsStrictXml(ReadFileText(sessionPath)) + !IsStrictXml(ReadFileText(usagePath));
    if (::testing::Test::HasFatalFailure()) return;
    // A session written without its usage sample before the kill: the next
    // run goes on after it in both files.
    next = sessions.back() + 1;
  }
  std::cout << "[          ] " << kKills << " kills, " << torn
            << " files left with an unfinished entry (read up to it), " << journals
            << " insert journals completed or dropped\n";

  // A writer that runs again rewrites a torn end away.
  std::set<int> confirmed;
  RunAndKill(next, 3, 0, confirmed);
  EXPECT_EQ(confirmed.size(), 3u);
  EXPECT_TRUE(IsStrictXml(ReadFileText(sessionPath)));
  EXPECT_TRUE(IsStrictXml(ReadFileText(usagePath)));
  EXPECT_FALSE(FileExists(InsertJournalPath(sessionPath)));
}

TEST_F(CrashTest, KilledWriterLeavesEveryFileReadableAndLosesNothingConfirmed) {
  RunKills(logDir_, Placement::AtTheEnd);
}

// Every session goes before the closing tag of today's element, followed by
// yesterday's: a kill may leave a journal and a file torn in the middle,
// which the next start completes.
TEST_F(CrashTest, KilledWriterOfMidFileEntriesLosesNothingOnceRecovered) {
  RunKills(logDir_, Placement::MidFile);
}

}  // namespace

}  // namespace quorin
