/*
 * Tests for the idle timeout kept in the settings file named by GetIdleTimeoutFile().
 * ReadIdleTimeout returns the effective minutes, or -1 when EnableTimeout is 0, and reports the
 * stored minutes through its pointer. WriteIdleTimeout edits only a file that already exists.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "idle_timeout.h"
#include "log_test_env.h"

namespace quorin {

namespace {

using IdleTimeout = LogTestEnv;

TEST_F(IdleTimeout, ReadsStoredValuesOrDefaults) {
  struct Case {
    const char* file;  // nullptr: no settings file
    int32_t effective;
    uint32_t minutes;
  } cases[] = {
      {nullptr, 60, 60},
      {"", 60, 60},
      {"IdleTimeout=30\n", 30, 30},
      {"EnableTimeout=0\nIdleTimeout=90\n", -1, 90},
      {"EnableTimeout=7\n", 60, 60},
      {"# comment\n idletimeout = 120 \r\nENABLETIMEOUT=1\n", 120, 120},
      {"IdleTimeout=abc\nEnableTimeout=off\n", 60, 60},
      {"IdleTimeout=-5\n", 60, 60},
      {"IdleTimeout=4294967296\n", 60, 60},
      {"IdleTimeout=4294967295\n", INT32_MAX, 4294967295u},
      {"IdleTimeout=0\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    std::remove(GetIdleTimeoutFile().c_str());
    if (c.file) WriteFileText(GetIdleTimeoutFile(), c.file);
    // Seeded with 12345 so that each case shows the minutes are written even when the defaults are
    // used.
    uint32_t minutes = 12345;
    EXPECT_EQ(ReadIdleTimeout(&minutes), c.effective);
    EXPECT_EQ(minutes, c.minutes);
    EXPECT_EQ(ReadIdleTimeout(), c.effective);
  }
}

TEST_F(IdleTimeout, WritingNeedsAnExistingFile) {
  EXPECT_EQ(GetIdleTimeoutFile(), dir_ + "/security.conf");
  Status status = WriteIdleTimeout(30, 1);
  // With no settings file the write fails with ENOENT rather than creating one.
  EXPECT_EQ(status.code(), ENOENT);
  EXPECT_NE(status.message().find(GetIdleTimeoutFile()), std::string::npos) << status.message();
  EXPECT_FALSE(FileExists(GetIdleTimeoutFile()));
}

TEST_F(IdleTimeout, WritingKeepsEveryOtherLine) {
  WriteFileText(GetIdleTimeoutFile(), "# machine settings\nOther=5\nIdleTimeout=60\n");
  ASSERT_TRUE(WriteIdleTimeout(90, 0).ok());
  // The stored value is replaced where it stood, and the EnableTimeout line, absent before, is
  // appended at the end.
  EXPECT_EQ(ReadFileText(GetIdleTimeoutFile()),
            "# machine settings\nOther=5\nIdleTimeout=90\nEnableTimeout=0\n");
  uint32_t minutes = 0;
  // A disabled timeout reads as -1, while the stored minutes stay 90.
  EXPECT_EQ(ReadIdleTimeout(&minutes), -1);
  EXPECT_EQ(minutes, 90u);
  ASSERT_TRUE(WriteIdleTimeout(15, 1).ok());
  EXPECT_EQ(ReadIdleTimeout(), 15);
}

}  // namespace

}  // namespace quorin
