// seatctl report: its command line, its output, and files equal to what the
// shared export functions write for the same report. Runs in a network
// namespace of its own, where a real SeatWarden supplies the current users.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>

#include "../basics/temp_dir.h"
#include "../protocol/seat_server_process.h"
#include "report_export.h"
#include "report_fixture.h"

namespace quorin {

namespace {

struct CommandRun {
  int status = -1;
  std::string out;
};

// The command runs through env so the given variables apply only to it; a run killed by a signal
// reports status -1.
CommandRun SeatctlCommand(const std::string& env, const std::string& args) {
  std::string cmd = "env " + env + " " SEATCTL_PATH " " + args + " 2>&1";
  CommandRun r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = p ? pclose(p) : -1;
  // Exit codes used below: 0 success, 1 an export could not be written, 2 a wrong command line, 3
  // current users asked for with no server running.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

CommandRun Seatctl(const std::string& env, const std::string& args) {
  return SeatctlCommand(env, "report " + args);
}

// --version tells the version and succeeds; anything after it is a wrong
// command line.
TEST(SeatctlVersion, PrintsTheVersion) {
  // LC_ALL=C gives a fixed, untranslated output to match.
  CommandRun r = SeatctlCommand("LC_ALL=C", "--version");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("seatctl [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << r.out;
  CommandRun extra = SeatctlCommand("LC_ALL=C", "--version now");
  EXPECT_EQ(extra.status, 2) << extra.out;
  EXPECT_NE(extra.out.find("usage: seatctl"), std::string::npos) << extra.out;
}

class SeatctlReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // kim has two entries, one with reason 3, which the report counts as a failure; choi's name
    // has a quote and a comma, to exercise CSV quoting.
    WriteSessionLog(dir.path(), "20240115",
                    {{"10.0.0.9", "PC-09|lee", "2024-01-15 09:00", "2024-01-15 09:30", 0},
                     {"10.0.0.10", "PC-10|kim", "2024-01-15 09:00", "2024-01-15 10:00", 0},
                     {"10.0.0.10", "PC-10|kim", "2024-01-15 11:00", "2024-01-15 11:00", 3},
                     {"10.0.0.11", "PC-11|\"choi\", jr", "2024-01-15 11:00", "2024-01-15 11:00", 3}});
    env = "QUORIN_LOG_DIR=" + dir.path() + " LANGUAGE=en LC_ALL=C";
  }
  TempDir dir;
  std::string env;
};

TEST_F(SeatctlReport, RejectsBadCommandLines) {
  // Each is wrong: no range, no --to, February 30, an unpadded month, from after to, an unknown
  // option, --to without a value, an empty user list, and 29 February of a non-leap year.
  for (const char* args : {"", "--from 2024-01-15", "--from 2024-01-15 --to 2024-02-30",
                           "--from 2024-1-15 --to 2024-01-16", "--from 2024-01-16 --to 2024-01-15",
                           "--from 2024-01-15 --to 2024-01-15 --bogus x", "--from 2024-01-15 --to",
                           "--from 2024-01-15 --to 2024-01-15 --users ,", "--from 2023-02-29 --to 2023-03-01"}) {
    CommandRun r = Seatctl(env, args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.out.find("seatctl report: "), std::string::npos) << args;
  }
}

TEST_F(SeatctlReport, PrintsTableAndTotalsAndWritesTheSharedExports) {
  const std::string csv = dir.path() + "/r.csv", xlsx = dir.path() + "/r.xlsx";
  CommandRun r = Seatctl(env, "--from 2024-01-15 --to 2024-01-15 --users all --csv " + csv + " --xlsx " + xlsx);
  ASSERT_EQ(r.status, 0) << r.out;
  // Rows sort as text, and the name shown is the part after '|'; kim's two attempts with one
  // failure give 50.00.
  EXPECT_EQ(r.out,
            "IP Address\tUser Name\tTotal Usage\tConnection Attempt\tFailure\tFailure %\n"
            "10.0.0.10\tkim\t1 Hours and 0 Minutes\t2\t1\t50.00\n"
            "10.0.0.11\t\"choi\", jr\t0 Hours and 0 Minutes\t1\t1\t100.00\n"
            "10.0.0.9\tlee\t0 Hours and 30 Minutes\t1\t0\t0.00\n"
            "Total Success Count: 4\nTotal Failure Count: 2\nFailure Percentage: 50.00  %\n");

  // The same rows built directly; seatctl's files must match what the shared export functions
  // write for them.
  ReportExport expected{LocalTime("2024-01-15 00:00:00"), LocalTime("2024-01-15 23:59:59"),
                        {{"10.0.0.10", "kim", "1 Hours and 0 Minutes", "2", "1"},
                         {"10.0.0.11", "\"choi\", jr", "0 Hours and 0 Minutes", "1", "1"},
                         {"10.0.0.9", "lee", "0 Hours and 30 Minutes", "1", "0"}}};
  EXPECT_EQ(dir.Read("r.csv"), BuildReportCsv(expected, ReportTextsFor(ReportLanguage::English)));
  ASSERT_EQ(WriteReportWorkbook(dir.path() + "/same.xlsx", expected), ExportStatus::Ok);
  EXPECT_EQ(dir.Read("r.xlsx"), dir.Read("same.xlsx"));

  // Failed users, and a list of specific ones (sorted, each once).
  r = Seatctl(env, "--from 2024-01-15 --to 2024-01-15 --users failed");
  // The first nine characters after the header line are the first row's address.
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 9), "10.0.0.10");
  EXPECT_NE(r.out.find("\n10.0.0.11\t"), std::string::npos);
  EXPECT_EQ(r.out.find("\n10.0.0.9\t"), std::string::npos);
  r = Seatctl(env, "--from 2024-01-15 --to 2024-01-15 --users 10.0.0.9,10.0.0.10,10.0.0.9");
  EXPECT_NE(r.out.find("\n10.0.0.10\tkim\t1 Hours and 0 Minutes\t2\t1\t50.00\n10.0.0.9\t"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("10.0.0.11"), std::string::npos);

  // Korean texts when the environment asks for Korean.
  r = Seatctl("QUORIN_LOG_DIR=" + dir.path() + " LANGUAGE=ko_KR LC_ALL=C",
              "--from 2024-01-15 --to 2024-01-16 --users 10.0.0.9 --csv " + csv);
  EXPECT_EQ(r.out,
            "IP 주소\t사용자명\t총 사용량\t연결 시도\t실패\t실패 %\n10.0.0.9\tlee\t0시간 30분\t1\t0\t0.00\n"
            "총 성공 횟수: 1\n총 실패 횟수: 0\n실패 백분율: 0.00  %\n");
  // The first 21 bytes are a quote plus the UTF-8 title text, so the Korean title is in the file
  // too.
  EXPECT_EQ(dir.Read("r.csv").substr(0, 21), "\"사용자 리포트 ");

  // An export that cannot be written: the table still prints, exit 1.
  r = Seatctl(env, "--from 2024-01-15 --to 2024-01-15 --csv " + dir.path() + "/no/such/dir/r.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("cannot write"), std::string::npos);
}

TEST_F(SeatctlReport, CurrentUsersComeFromTheServer) {
  // With no server running, the current users cannot be learnt, so it exits 3 and prints no table.
  CommandRun r = Seatctl(env, "--from 2024-01-15 --to 2024-01-15 --users current");
  EXPECT_EQ(r.status, 3) << r.out;

  SeatServerProcess server(5);
  std::string reply;
  ASSERT_TRUE(Exchange(Req("I10.0.0.9;PC-09|lee"), reply));
  ASSERT_TRUE(Exchange(Req("I10.0.0.11;PC-11|choi"), reply));
  r = Seatctl(env, "--from 2024-01-15 --to 2024-01-15 --users current");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "IP Address\tUser Name\tTotal Usage\tConnection Attempt\tFailure\tFailure %\n"
            "10.0.0.11\t\"choi\", jr\t0 Hours and 0 Minutes\t1\t1\t100.00\n"
            "10.0.0.9\tlee\t0 Hours and 30 Minutes\t1\t0\t0.00\n"
            "Total Success Count: 2\nTotal Failure Count: 1\nFailure Percentage: 50.00  %\n");
}

}  // namespace

}  // namespace quorin
