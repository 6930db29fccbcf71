/*
 * WriteLog appends timestamped, CRLF-terminated lines to QuorinSeatWardenLog.txt in the directory
 * named by the SystemDrive environment variable. Each test points SystemDrive at a fresh TempDir
 * before writing. The tests cover the line format, several forked processes writing at once,
 * rationing, a location that cannot be written, and the program's version text.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <vector>

#include "diag_log.h"
#include "temp_dir.h"

namespace quorin {

namespace {

// Every CR and LF in the text becomes a two-character escape, so each entry stays on one physical
// line.
TEST(DiagLog, LineFormatEscapesLineBreaks) {
  struct Case {
    std::string text;
    std::string line;
  } cases[] = {
      {"Save failed!", "[2024-01-15 09:05:07] Save failed!\r\n"},
      {"", "[2024-01-15 09:05:07] \r\n"},
      {"a\r\nb\nc\rd", "[2024-01-15 09:05:07] a\\r\\nb\\nc\\rd\r\n"},
  };
  // 2024, 1, 15, 9, 5, 7 become "[2024-01-15 09:05:07]", with each field padded to two digits.
  for (const auto& c : cases) EXPECT_EQ(FormatLogLine(c.text, 2024, 1, 15, 9, 5, 7), c.line);
}

TEST(DiagLog, AppendsToTheFileInSystemDrive) {
  TempDir dir;
  setenv("SystemDrive", dir.path().c_str(), 1);
  WriteLog("first");
  WriteLog("second\nline");
  std::string text = dir.Read("QuorinSeatWardenLog.txt");
  std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] first\r\n\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] second\\nline\r\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(DiagLog, ConcurrentWritersLoseNoLine) {
  TempDir dir;
  setenv("SystemDrive", dir.path().c_str(), 1);
  const int writers = 4, lines = 500;
  for (int w = 0; w < writers; ++w) {
    // Each child writes its 500 lines and leaves through _exit, so the test runner's exit handlers
    // and buffered output do not run a second time in the child.
    if (fork() == 0) {
      for (int i = 0; i < lines; ++i) WriteLog("writer " + std::to_string(w) + " line " + std::to_string(i));
      _exit(0);
    }
  }
  for (int w = 0; w < writers; ++w) wait(nullptr);
  std::istringstream in(dir.Read("QuorinSeatWardenLog.txt"));
  std::string l;
  int count = 0;
  // getline splits at '\n' and leaves the '\r' on each line; exactly 2000 whole lines show that no
  // line was lost or run into another.
  while (std::getline(in, l)) {
    ASSERT_EQ(l.back(), '\r');
    ASSERT_NE(l.find("] writer "), std::string::npos) << l;
    ++count;
  }
  EXPECT_EQ(count, writers * lines);
}

// Under a ration, a flood of lines leaves the first few, every line written
// outside it, and one count of the rest; lifting the ration writes all again.
TEST(DiagLog, RationedLinesEndInOneCount) {
  TempDir dir;
  setenv("SystemDrive", dir.path().c_str(), 1);
  SetLogRation(5);
  for (int i = 0; i < 40; ++i) WriteLog("Save failed! " + std::to_string(i));
  WriteLogUnrationed("service_main::Cleanup");
  SetLogRation(0);
  WriteLog("after");
  std::string text = dir.Read("QuorinSeatWardenLog.txt");
  std::istringstream in(text);
  std::vector<std::string> lines;
  // The timestamp prefix is cut away; the trailing '\r' stays.
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find("] ") + 2));
  ASSERT_EQ(lines.size(), 8u) << text;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i], "Save failed! " + std::to_string(i) + "\r");
  EXPECT_EQ(lines[5], "service_main::Cleanup\r");
  EXPECT_EQ(lines[6], "35 more diagnostic lines were held back in the last minute.\r");
  EXPECT_EQ(lines[7], "after\r");
}

// The parent of this path does not exist, so the file cannot be opened.
TEST(DiagLog, UnwritableLocationIsSilent) {
  setenv("SystemDrive", "/nonexistent/dir/for/sure", 1);
  WriteLog("nowhere");  // must neither throw nor crash
  SUCCEED();
}

TEST(DiagLog, ProgramVersionHasFourNumbers) {
  std::string v;
  ASSERT_TRUE(GetProgramVersion(v));
  EXPECT_TRUE(std::regex_match(v, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << v;
  std::string other = "unchanged";
  // Reading a version from a file that has none fails and leaves the output as it was.
  EXPECT_FALSE(GetVersionText("/bin/sh", other));
  EXPECT_EQ(other, "unchanged");
}

}  // namespace

}  // namespace quorin
