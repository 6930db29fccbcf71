// ServerEnvironment: the registry's real surroundings in the running server:
// the XML activity logs (through the day-log writer it owns, on the real
// disk), the idle-time-out setting, the monotonic tick counter, local time,
// and the console (standard output in debug mode, a sink that discards
// everything in service mode). One per running listener. The idle time-out
// is read again from its settings file only when the file changed (its
// stamp) or had changed shortly before the last read (a change within the
// file system's clock tick keeps the stamp), so a keep-alive costs one stat
// of it instead of two reads. Console output is
// gathered in memory and written to standard output in one piece when the
// stream is flushed (the request handler flushes once per request).
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

#include "activity_log.h"
#include "durable_file.h"
#include "log_files.h"
#include "session_registry.h"

namespace quorin {

class ServerEnvironment : public RegistryEnvironment {
 public:
  explicit ServerEnvironment(bool console);

  Status LogSession(const SessionRecord& record) override;
  Status LogUsage(int32_t capacity, int32_t inUse) override;
  int32_t ReadIdleTimeout() override;
  uint32_t Tick() override;
  int64_t MonotonicNow() override;
  SystemTime Now() override;
  std::ostream& Console() override;

  DayLogWriter& DayLogs() { return dayLogs_; }

 private:
  PosixLogFiles files_;
  DayLogWriter dayLogs_{files_};
  // The idle time-out as last read, the stamp of its file then, and whether
  // the file was older than a few seconds at that read (only then does an
  // equal stamp prove the file unchanged).
  bool idleSettled_ = false;
  FileStamp idleStamp_;
  int32_t idleTimeout_ = 0;
  struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  // Gathers everything until sync(), then writes it to stdout at once.
  struct GatherBuffer : std::streambuf {
    ~GatherBuffer() override { sync(); }
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
    std::string pending;
  };
  NullBuffer nullBuffer_;
  GatherBuffer gatherBuffer_;
  std::ostream nullStream_;
  std::ostream consoleStream_;
  bool console_;
};

}  // namespace quorin
