// Shared by the activity-log tests: a private temporary directory that the
// diagnostic log, the settings and the log folder all point into, a fixed
// time zone, and a strict XML check that does not use the library under test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "activity_log.h"
#include "crashing_log_files.h"
#include "session_record.h"
#include "system_time.h"

namespace quorin {

class LogTestEnv : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The server's day-log writer, as the running server has one.
  bool LogSessionAt(const SessionRecord& record, const SystemTime& now) {
    return writer_->LogSession(record, now).ok();
  }
  bool LogUsageAt(int32_t capacity, int32_t inUse, const SystemTime& now) {
    return writer_->LogUsage(capacity, inUse, now).ok();
  }
  void RecoverInterruptedLogWrites() { writer_->RecoverInterruptedWrites(); }

  std::string dir_;       // the temporary directory, no trailing '/'
  std::string logDir_;    // dir_ + "/Logs/"
  CrashingLogFiles files_;  // the real disk; a forked child may make it crash
  std::unique_ptr<DayLogWriter> writer_ = std::make_unique<DayLogWriter>(files_);
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// Names in `dir` (not "." or "..").
std::vector<std::string> ListDir(const std::string& dir);

// Well-formed XML 1.0 by expat, which rejects invalid UTF-8 and control
// characters; `error` receives expat's message otherwise.
bool IsStrictXml(const std::string& text, std::string* error = nullptr);
// The same for a file of any size, read in chunks.
bool IsStrictXmlFile(const std::string& path, std::string* error = nullptr);

// A local calendar time with a consistent day of the week.
SystemTime MakeTime(int year, int month, int day, int hour, int minute);

SessionRecord MakeRecord(const std::string& address, const std::string& name, uint8_t status,
                         const SystemTime& start, const SystemTime& end);

}  // namespace quorin
