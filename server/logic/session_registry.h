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
// Expiry is indexed: besides the address order, the records of each status
// are kept in the order of their last activity, so a sweep looks only at
// the records it expires (plus one), not at every record registered. The
// results are those of a walk over every record in address order with the
// 32-bit tick arithmetic, wrap included: same records expired, same order of
// session-log entries, as long as no more than kSweepSlice records expire
// at once. A mass expiry is done in slices: a sweep expires at most
// kSweepSlice records (Active ones first, the longest silent first, each
// slice logged in address order), and within a turn (BeginTurn) all sweeps
// share one slice, so no request waits for a mass expiry and the entries of
// one turn stay bounded. An acquisition that finds no free seat expires one
// more silent Active holder beyond the slice, if there is one, so a seat
// owed by the time-out is never refused. The registry also notes which addresses changed since
// the changes were last taken, for the journal of holders.
//
// Not thread-safe: only the request-serving thread uses it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "session_record.h"
#include "status.h"

namespace quorin {

struct SeatPool {
  int32_t capacity = 0;
  // The capacity less the seats held: below 0 while more seats are held than
  // a capacity re-read at a reload allows (no seat is lent until it is 1).
  int32_t free = 0;
};

// The free seats as anyone is told them, never below 0.
inline int32_t FreeSeats(const SeatPool& pool) { return pool.free > 0 ? pool.free : 0; }

// What the registry calls out to.
class RegistryEnvironment {
 public:
  virtual ~RegistryEnvironment() = default;
  // Writes one ended or refused session to the day's session log. The
  // registry goes on whatever the outcome: the environment reports its own
  // failures (the group commit keeps the entry in its journal until the day
  // logs hold it).
  virtual Status LogSession(const SessionRecord& record) = 0;
  // Writes one usage sample (capacity, seats in use after the change).
  virtual Status LogUsage(int32_t capacity, int32_t inUse) = 0;
  // Effective idle-time-out value (minutes, or -1 when switched off).
  virtual int32_t ReadIdleTimeout() = 0;
  // 32-bit millisecond tick counter (wraps).
  virtual uint32_t Tick() = 0;
  // Milliseconds of a clock that never goes back and never wraps (the
  // per-peer budgets' windows).
  virtual int64_t MonotonicNow() = 0;
  // Local calendar time now.
  virtual SystemTime Now() = 0;
  // Console output (request echoes and listings); may discard.
  virtual std::ostream& Console() = 0;
};

// Sessions ended since the registry was made, by how they ended.
struct SessionEnds {
  uint64_t released = 0;    // the last acquisition released
  uint64_t timedOut = 0;    // expired by the sweep
  uint64_t stopped = 0;     // an Active holder terminated by the administrator
  uint64_t serverStop = 0;  // ended by EndAll
};

class SessionRegistry {
 public:
  // Idle limits of the sweep, in ms; all comparisons are strictly greater.
  static constexpr uint32_t kActiveLimitMs = 300000;       // Active -> TimedOut
  static constexpr uint32_t kTimedOutLimitMs = 900000;     // TimedOut -> removed
  static constexpr uint32_t kTerminatedLimitMs = 3000000;  // Terminated -> removed
  // Records one sweep (or, after BeginTurn, one turn) expires at most.
  static constexpr size_t kSweepSlice = 1024;

  enum class SweepMode {
    Indexed,  // cost grows with what expires
    Full,     // walks every record; the reference the index must match
  };

  SessionRegistry(SeatPool& pool, RegistryEnvironment& env,
                  SweepMode sweepMode = SweepMode::Indexed);
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // `logRefusal` false leaves a refusal out of the session log (the request
  // layer rations refusal entries per peer).
  int32_t Acquire(const std::string& address, const std::string& name, bool logRefusal = true);
  int32_t Release(const std::string& address);
  int32_t KeepAlive(const std::string& address);
  void Terminate(const std::string& address);
  // Ends every session (logging each Active one), empties the registry and
  // returns every seat to the pool.
  void EndAll();
  void Sweep();
  // A turn of requests begins: the sweeps until the next call share one
  // slice. Without it, every sweep has a slice of its own.
  void BeginTurn() {
    turnBudget_ = kSweepSlice;
    inTurn_ = true;
  }

  // Records in registry order (ascending address).
  std::vector<const SessionRecord*> Records() const;
  size_t Size() const { return records_.size(); }
  const SessionRecord* Find(const std::string& address) const;

  // Puts back holders kept across a restart: each record as given, its
  // `lastTick` on this run's tick counter. Replaces an existing record of the
  // same address. `free` becomes capacity minus the Active records (which
  // may be negative when the capacity shrank: then no seat is lent until
  // enough are returned). Changes are noted like any other.
  void Restore(const SessionRecord& record);

  // Addresses changed (created, altered or removed) since the last call, in
  // address order; the set is emptied. `onlyRefreshed`, when given, is set
  // when every change was the refresh of an Active holder by a keep-alive
  // (a new end time and tick, nothing else).
  std::vector<std::string> TakeChanges(bool* onlyRefreshed = nullptr);
  bool HasChanges() const { return !changed_.empty(); }
  // True when a change since the last take was more than the refresh of an
  // Active holder by a keep-alive.
  bool WeightyChanges() const { return weightyChange_; }
  // Grows with every change of a record (for publishers that copy the
  // records only when they changed).
  uint64_t Generation() const { return generation_; }
  const SessionEnds& Ends() const { return ends_; }
  // Records of one status (Active, TimedOut or Terminated).
  size_t CountWithStatus(uint8_t status) const {
    return status < 3 ? expiry_[status].size() : 0;
  }

  void PrintRecord(const SessionRecord& record);
  void PrintAll();
  // The console listing of every record, appended to `out` in one piece.
  void AppendListing(std::string& out) const;
  static void AppendRecordListing(const SessionRecord& record, std::string& out);

  // The clocks, settings and logs the registry reaches.
  RegistryEnvironment& Environment() const { return env_; }

  // Where the request echoes and listings go (may discard).
  std::ostream& Console() { return env_.Console(); }

  // Free seats as told (FreeSeats), and the seats held.
  int32_t free() const { return FreeSeats(pool_); }
  int32_t inUse() const { return pool_.capacity - pool_.free; }
  int32_t capacity() const { return pool_.capacity; }

 private:
  struct Entry;
  // Records of one status by the moment of their last activity.
  using ExpiryIndex = std::multimap<uint64_t, Entry*>;
  struct Entry {
    SessionRecord record;
    // `lastTick` on a 64-bit clock that never wraps (see ReadTick).
    uint64_t since = 0;
    ExpiryIndex::iterator slot;
  };
  using RecordMap = std::map<std::string, Entry>;

  int32_t Refuse(const std::string& address, const std::string& name, bool logRefusal);
  // Reads the tick counter and advances the 64-bit clock by the unsigned
  // 32-bit step since the last reading, so that (clock - since) always
  // equals (tick - lastTick) modulo 2^32.
  uint32_t ReadTick();
  Entry& Insert(SessionRecord record);
  void Erase(RecordMap::iterator it);
  // Sets lastTick (and `since`) to the tick just read.
  void Touch(Entry& e, uint32_t tick);
  void SetStatus(Entry& e, uint8_t status);
  void Index(Entry& e);
  void Unindex(Entry& e);
  ExpiryIndex* IndexOf(uint8_t status);
  void FullSweep(uint32_t now);
  // Expires at most `budget` records (only Active ones with `activeOnly`);
  // returns how many it expired.
  size_t IndexedSweep(uint32_t now, size_t budget, bool activeOnly);
  void Changed(const std::string& address, bool refreshOnly = false) {
    ++generation_;
    changed_.insert(address);
    if (!refreshOnly) weightyChange_ = true;
  }

  SeatPool& pool_;
  RegistryEnvironment& env_;
  SweepMode sweepMode_;
  // std::string compares through char_traits<char>, i.e. as unsigned bytes:
  // plain string order, so 10.0.0.10 sorts before 10.0.0.9.
  RecordMap records_;
  ExpiryIndex expiry_[3];  // Active, TimedOut, Terminated
  uint64_t clock_ = uint64_t{1} << 40;
  uint32_t lastReading_ = 0;
  bool clockStarted_ = false;
  std::set<std::string> changed_;
  bool weightyChange_ = false;
  bool inTurn_ = false;
  size_t turnBudget_ = kSweepSlice;
  uint64_t generation_ = 0;
  SessionEnds ends_;
};

}  // namespace quorin
