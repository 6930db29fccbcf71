// ServerEnvironment: the registry's real surroundings in the running server:
// the XML activity logs, the idle-time-out setting, the monotonic tick
// counter, local time, and the console (standard output in debug mode, a
// sink that discards everything in service mode).
#pragma once

#include <ostream>
#include <streambuf>

#include "session_registry.h"

class ServerEnvironment : public RegistryEnvironment {
 public:
  explicit ServerEnvironment(bool console);

  bool LogSession(const SessionRecord& record) override;
  bool LogUsage(int32_t capacity, int32_t inUse) override;
  int32_t ReadIdleTimeout() override;
  uint32_t Tick() override;
  SystemTime Now() override;
  std::ostream& Console() override;

 private:
  struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
  };
  NullBuffer nullBuffer_;
  std::ostream nullStream_;
  bool console_;
};
