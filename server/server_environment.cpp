#include "server_environment.h"

#include <iostream>

#include "activity_log.h"
#include "idle_timeout.h"
#include "system_time.h"

ServerEnvironment::ServerEnvironment(bool console) : nullStream_(&nullBuffer_), console_(console) {}

bool ServerEnvironment::LogSession(const SessionRecord& record) { return ::LogSession(record); }

bool ServerEnvironment::LogUsage(int32_t capacity, int32_t inUse) {
  return ::LogUsage(capacity, inUse);
}

int32_t ServerEnvironment::ReadIdleTimeout() { return ::ReadIdleTimeout(nullptr); }

uint32_t ServerEnvironment::Tick() { return ::GetTickCount(); }

SystemTime ServerEnvironment::Now() { return ::GetLocalTime(); }

std::ostream& ServerEnvironment::Console() { return console_ ? std::cout : nullStream_; }
