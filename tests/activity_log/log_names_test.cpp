/*
 * Checks day log file names and their month patterns, reading a date back from a file name,
 * choosing the log folder from environment variables, and the text forms of session and usage
 * times with their parsers.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "log_names.h"
#include "log_test_env.h"
#include "log_values.h"
#include "paths.h"

namespace quorin {

namespace {

using LogNames = LogTestEnv;

TEST_F(LogNames, FileNamesAndPatterns) {
  EXPECT_EQ(GetSessionLogName(2024, 1, 5), "SeatWardenLog20240105.xml");
  // Day 0 or below gives the month's wildcard pattern instead of one day's file.
  EXPECT_EQ(GetSessionLogName(2024, 1, 0), "SeatWardenLog202401*.xml");
  EXPECT_EQ(GetSessionLogName(2024, 12, -3), "SeatWardenLog202412*.xml");
  EXPECT_EQ(GetUsageLogName(2024, 1, 15), "SeatWardenUsageLog20240115.xml");
  EXPECT_EQ(GetDateText(MakeTime(2024, 3, 9, 12, 0)), "20240309");
  EXPECT_EQ(GetSessionDayName(MakeTime(2024, 1, 5, 23, 50)), "Log_2024_01_05");
  EXPECT_EQ(GetUsageDayName(MakeTime(2024, 1, 15, 0, 0)), "Usage_2024_01_15");
}

TEST_F(LogNames, DateFromLogNameIsLocalMidnight) {
  // Expected midnights are local under the fixture's zone, and the July case lies in summer time,
  // one hour further from UTC than January.
  std::time_t jan5 = FromLocalSystemTime(MakeTime(2024, 1, 5, 0, 0));
  struct Case {
    const char* path;
    std::time_t expected;
  } cases[] = {
      {"/opt/quorin/Logs/SeatWardenUsageLog20240105.xml", jan5},
      {"C:\\Quorin\\Logs\\SeatWardenLog20240105.xml", jan5},
      {"SeatWardenLog20240105", jan5},
      {"/x/SeatWardenLog20240714.xml", FromLocalSystemTime(MakeTime(2024, 7, 14, 0, 0))},
      {"/x/short.xml", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDateFromLogName(c.path), c.expected) << c.path;
}

TEST_F(LogNames, FolderFollowsTheOverrideAndIsCreatedOnlyWhenAsked) {
  std::string folder = dir_ + "/elsewhere";
  setenv("QUORIN_LOG_DIR", folder.c_str(), 1);
  // With false, only the path with its trailing slash is computed; the folder exists only after
  // the call with true.
  EXPECT_EQ(GetLogFolder(false), folder + "/");
  EXPECT_FALSE(FileExists(folder));
  EXPECT_EQ(GetLogFolder(true), folder + "/");
  EXPECT_TRUE(FileExists(folder));

  // An empty override counts as unset, so the built-in default is used unless STATE_DIRECTORY is
  // set.
  setenv("QUORIN_LOG_DIR", "", 1);
  unsetenv("STATE_DIRECTORY");
  EXPECT_EQ(GetLogFolder(false), std::string(QUORIN_DEFAULT_LOG_DIR) + "/");
  // Under systemd the service's state directory holds the folder.
  setenv("STATE_DIRECTORY", folder.c_str(), 1);
  EXPECT_EQ(GetLogFolder(false), folder + "/Logs/");
  unsetenv("STATE_DIRECTORY");
}

TEST(LogValues, SessionTimeIsUnpaddedWithTheDayOfTheWeekFourth) {
  SystemTime t;
  t.year = 2024, t.month = 1, t.day = 15, t.dayOfWeek = 1, t.hour = 9, t.minute = 5, t.second = 59;
  // The fields are year, month, day, day of week, hour and minute, none zero-padded, and the
  // seconds are dropped.
  EXPECT_EQ(FormatSessionTime(t), "2024:1:15:1:9:5");
}

TEST(LogValues, UsageTimeIsUnpadded) {
  EXPECT_EQ(FormatUsageTime(9, 5), "9:5");
  EXPECT_EQ(FormatUsageTime(14, 30), "14:30");
  EXPECT_EQ(FormatUsageTime(0, 0), "0:0");
}

TEST(LogValues, LeadingIntReadsLikeTheConsole) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{"3", 3},           {"  -12x", -12}, {"+7", 7},          {"", 0},
               {"abc", 0},         {"\t 42 ", 42},  {"1:2", 1},         {"-", 0},
               {"99999999999", INT32_MAX},          {"-99999999999", INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(ParseLeadingInt(c.text), c.expected) << c.text;
}

TEST_F(LogNames, SessionTimeReadsBackIgnoringTheDayOfTheWeek) {
  std::time_t nine05 = FromLocalSystemTime(MakeTime(2024, 1, 15, 9, 5));
  // Only the first six fields count and the fourth is skipped, so a wrong weekday or extra fields
  // change nothing, and a missing hour and minute mean midnight.
  EXPECT_EQ(ParseSessionTime("2024:1:15:1:9:5"), nine05);
  EXPECT_EQ(ParseSessionTime("2024:1:15:6:9:5"), nine05);
  EXPECT_EQ(ParseSessionTime("2024:1:15:1:9:5:33:1"), nine05);
  EXPECT_EQ(ParseSessionTime("2024:01:15:1:09:05"), nine05);  // the listing's padded form
  EXPECT_EQ(ParseSessionTime("2024:1:15"), FromLocalSystemTime(MakeTime(2024, 1, 15, 0, 0)));
}

}  // namespace

}  // namespace quorin
