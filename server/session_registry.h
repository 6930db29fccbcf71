// SessionRegistry: the seat server's memory of which workstations hold seats.
//
// One SessionRecord per stated workstation address, kept in ascending byte
// order of the address, plus the seat pool (capacity and free). Every state
// change a request can cause lives here: Acquire, Release, KeepAlive,
// Terminate, EndAll and the idle Sweep. The registry knows no sockets and no
// files: it reaches the session log, the usage log, the idle-time-out setting,
// the clocks and the console through RegistryEnvironment, so tests drive it
// with recording fakes and a controllable tick counter.
//
// Not thread-safe: only the request-serving thread uses it.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "session_record.h"

struct SeatPool {
  int32_t capacity = 0;
  int32_t free = 0;
};

// What the registry calls out to.
class RegistryEnvironment {
 public:
  virtual ~RegistryEnvironment() = default;
  // Writes one ended or refused session to the day's session log.
  virtual bool LogSession(const SessionRecord& record) = 0;
  // Writes one usage sample (capacity, seats in use after the change).
  virtual bool LogUsage(int32_t capacity, int32_t inUse) = 0;
  // Effective idle-time-out value (minutes, or -1 when switched off).
  virtual int32_t ReadIdleTimeout() = 0;
  // 32-bit millisecond tick counter (wraps).
  virtual uint32_t Tick() = 0;
  // Local calendar time now.
  virtual SystemTime Now() = 0;
  // Console output (request echoes and listings); may discard.
  virtual std::ostream& Console() = 0;
};

class SessionRegistry {
 public:
  // Idle limits of the sweep, in ms; all comparisons are strictly greater.
  static constexpr uint32_t kActiveLimitMs = 300000;       // Active -> TimedOut
  static constexpr uint32_t kTimedOutLimitMs = 900000;     // TimedOut -> removed
  static constexpr uint32_t kTerminatedLimitMs = 3000000;  // Terminated -> removed

  SessionRegistry(SeatPool& pool, RegistryEnvironment& env);

  int32_t Acquire(const std::string& address, const std::string& name);
  int32_t Release(const std::string& address);
  int32_t KeepAlive(const std::string& address);
  void Terminate(const std::string& address);
  void EndAll();
  void Sweep();

  // Records in registry order (ascending address).
  std::vector<const SessionRecord*> Records() const;
  size_t Size() const { return records_.size(); }
  const SessionRecord* Find(const std::string& address) const;

  void PrintRecord(const SessionRecord& record);
  void PrintAll();

  int32_t free() const { return pool_.free; }
  int32_t capacity() const { return pool_.capacity; }
  SeatPool& pool() { return pool_; }

 private:
  int32_t Refuse(const std::string& address, const std::string& name);

  SeatPool& pool_;
  RegistryEnvironment& env_;
  // std::string compares through char_traits<char>, i.e. as unsigned bytes:
  // plain string order, so 10.0.0.10 sorts before 10.0.0.9.
  std::map<std::string, SessionRecord> records_;
};
