// The log folder stops taking writes (read-only, or full) while the server
// runs, then recovers. Throughout, every request is answered as if the logs
// were fine; afterwards nothing logged before or during the fault is lost,
// logging resumes, and every file reads back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "fault_helpers.h"
#include "seat_server_child.h"

namespace quorin {

namespace {

constexpr long kFolderBytes = 256 * 1024;

enum class Fault { ReadOnly, FullToTheLastPage, FullButOnePage };

struct FolderCase {
  const char* name;
  Fault fault;
};

// Fills the folder with one file until no page is left, then gives back `pages`.
void Fill(const std::string& dir, int pages) {
  std::string filler = dir + "/filler.bin";
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  off_t size = lseek(fd, 0, SEEK_END);
  if (pages > 0 && ftruncate(fd, size - pages * 4096) != 0) ADD_FAILURE() << "ftruncate";
  close(fd);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LogFolderFault : public ::testing::TestWithParam<FolderCase> {};

TEST_P(LogFolderFault, RequestsAnsweredNothingLostLoggingResumes) {
  std::string dir = MakeTempDir("seatwarden_faults_");
  SeatServerChild server(dir, 10);
  if (!MountSmallTmpfs(server.logDir(), kFolderBytes)) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "needs root in a mount namespace of its own (unshare -m)";
  }
  ASSERT_TRUE(server.Start());
  std::map<std::string, std::map<int, int>> before, during, after;
  ASSERT_TRUE(RunSessions(1, 1, 20, before));
  LogAudit snapshot = AuditLogs(server.logDir());
  ASSERT_EQ(Shortfall(before, snapshot), "");

  switch (GetParam().fault) {
    case Fault::ReadOnly:
      ASSERT_TRUE(RemountReadOnly(server.logDir(), true, kFolderBytes));
      break;
    case Fault::FullToTheLastPage:
      Fill(server.logDir(), 0);
      break;
    case Fault::FullButOnePage:
      Fill(server.logDir(), 1);
      break;
  }
  // Answers stay right whatever the logs do.
  ASSERT_TRUE(RunSessions(2, 1, 30, during));
  std::string text;
  ASSERT_TRUE(Ask('U', "127.0.0.1", text));
  EXPECT_EQ(text, "10|10");
  if (GetParam().fault == Fault::ReadOnly) {
    EXPECT_NE(server.DiagLog().find("Save failed!"), std::string::npos);
  }

  if (GetParam().fault == Fault::ReadOnly) {
    ASSERT_TRUE(RemountReadOnly(server.logDir(), false, kFolderBytes));
  } else {
    std::filesystem::remove(server.logDir() + "/filler.bin");
  }
  ASSERT_TRUE(RunSessions(3, 1, 20, after));
  ASSERT_TRUE(Ask('U', "127.0.0.1", text));
  EXPECT_EQ(text, "10|10");

  // The entries the folder refused, and those after them, wait in order
  // for a flush of the day logs, due about once a second at a request.
  LogAudit audit;
  for (int i = 0; i < 50; ++i) {
    audit = AuditLogs(server.logDir());
    if (Shortfall(during, audit).empty() && Shortfall(after, audit).empty()) break;
    usleep(200000);
    ASSERT_TRUE(Ask('U', "127.0.0.1", text));
  }
  EXPECT_TRUE(audit.unreadable.empty()) << audit.unreadable.front();
  EXPECT_EQ(Missing(SessionKeys(snapshot), SessionKeys(audit)), "");
  EXPECT_EQ(Shortfall(after, audit), "");
  // Usage samples written before the fault stay first, in order.
  ASSERT_GE(audit.clients.size(), snapshot.clients.size());
  EXPECT_TRUE(std::equal(snapshot.clients.begin(), snapshot.clients.end(), audit.clients.begin()));
  EXPECT_EQ(audit.clients.size() - snapshot.clients.size() >= 40, true);
  EXPECT_TRUE(server.Running());
  // Every session ended during the fault reaches the log once the folder
  // takes writes again.
  EXPECT_EQ(Shortfall(during, audit), "");

  server.Kill(SIGKILL);
  Unmount(server.logDir());
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

// A log folder that fails at every request: the diagnostic lines it causes
// stay within the minute's ration, and one line says how many more there
// were.
TEST(LogFolderFlood, LinesOfAFailureAtEveryRequestAreRationed) {
  std::string dir = MakeTempDir("seatwarden_faults_");
  SeatServerChild server(dir, 10);
  if (!MountSmallTmpfs(server.logDir(), kFolderBytes)) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "needs root in a mount namespace of its own (unshare -m)";
  }
  ASSERT_TRUE(server.Start());
  std::map<std::string, std::map<int, int>> ended;
  ASSERT_TRUE(RunSessions(1, 1, 5, ended));
  ASSERT_TRUE(RemountReadOnly(server.logDir(), true, kFolderBytes));
  const int linesBefore = Count(server.DiagLog(), "\r\n");
  ASSERT_TRUE(RunSessions(2, 1, 250, ended));  // some 750 events, each failing
  EXPECT_EQ(server.Kill(SIGTERM), 0);  // a clean stop writes the count
  std::string diag = server.DiagLog();
  EXPECT_NE(diag.find(" more diagnostic lines were held back in the last minute."),
            std::string::npos);
  EXPECT_LE(Count(diag, "\r\n") - linesBefore, 600 + 10) << "lines beyond the ration";
  ASSERT_TRUE(RemountReadOnly(server.logDir(), false, kFolderBytes));
  Unmount(server.logDir());
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Faults, LogFolderFault,
                         ::testing::Values(FolderCase{"ReadOnly", Fault::ReadOnly},
                                           FolderCase{"FullToTheLastPage", Fault::FullToTheLastPage},
                                           FolderCase{"FullButOnePage", Fault::FullButOnePage}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace quorin
