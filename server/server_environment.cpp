#include "server_environment.h"


#include <cstdio>
#include <iostream>

#include "idle_timeout.h"
#include "system_time.h"

namespace quorin {

ServerEnvironment::ServerEnvironment(bool console)
    : nullStream_(&nullBuffer_), consoleStream_(&gatherBuffer_), console_(console) {}

int ServerEnvironment::GatherBuffer::overflow(int c) {
  if (c != traits_type::eof()) pending.push_back(static_cast<char>(c));
  return traits_type::not_eof(c);
}

std::streamsize ServerEnvironment::GatherBuffer::xsputn(const char* s, std::streamsize n) {
  pending.append(s, static_cast<size_t>(n));
  return n;
}

int ServerEnvironment::GatherBuffer::sync() {
  if (pending.empty()) return 0;
  std::fflush(stdout);  // whatever went out through stdio before stays first
  std::fwrite(pending.data(), 1, pending.size(), stdout);
  std::fflush(stdout);
  pending.clear();
  if (pending.capacity() > (1u << 20)) pending.shrink_to_fit();
  return 0;
}

Status ServerEnvironment::LogSession(const SessionRecord& record) {
  return dayLogs_.LogSession(record, quorin::GetLocalTime());
}

Status ServerEnvironment::LogUsage(int32_t capacity, int32_t inUse) {
  return dayLogs_.LogUsage(capacity, inUse, quorin::GetLocalTime());
}

int32_t ServerEnvironment::ReadIdleTimeout() {
  FileStamp stamp;  // a missing file has the empty stamp
  if (!GetIdleTimeoutStamp(stamp)) return quorin::ReadIdleTimeout(nullptr);
  if (idleSettled_ && stamp == idleStamp_) return idleTimeout_;
  idleTimeout_ = quorin::ReadIdleTimeout(nullptr);
  idleStamp_ = stamp;
  // A file written within the last seconds may change again without its
  // stamp changing (same inode reused, same size, same clock tick).
  constexpr int64_t kSettledSeconds = 3;
  idleSettled_ = WallClockMs() / 1000 - stamp.mtimeSec >= kSettledSeconds;
  return idleTimeout_;
}

uint32_t ServerEnvironment::Tick() { return quorin::GetTickCount(); }

int64_t ServerEnvironment::MonotonicNow() { return quorin::MonotonicMs(); }

SystemTime ServerEnvironment::Now() { return quorin::GetLocalTime(); }

std::ostream& ServerEnvironment::Console() { return console_ ? consoleStream_ : nullStream_; }

}  // namespace quorin
