/*
 * Keeps the seat bookkeeping. Each address has one record whose status moves between Active,
 * TimedOut and Terminated, and pool_.free counts seats not held by an Active record. Acquire,
 * Release, KeepAlive and Terminate change one record and the pool, and log a usage sample when the
 * seats in use change. Sweep runs at the start of every Acquire; it times out idle Active records
 * and drops old TimedOut and Terminated ones.
 */
#include "session_registry.h"

#include <cstdio>

namespace {

// Any status other than Active or TimedOut prints as Terminated, Failed included.
const char* ConsoleStatusText(uint8_t status) {
  if (status == Active) return "Active";
  if (status == TimedOut) return "Timed Out";
  return "Terminated";
}

}  // namespace

SessionRegistry::SessionRegistry(SeatPool& pool, RegistryEnvironment& env) : pool_(pool), env_(env) {}

const SessionRecord* SessionRegistry::Find(const std::string& address) const {
  auto it = records_.find(address);
  // The pointer stays valid only until the record is erased by Sweep, Release, KeepAlive or
  // EndAll.
  return it == records_.end() ? nullptr : &it->second;
}

std::vector<const SessionRecord*> SessionRegistry::Records() const {
  std::vector<const SessionRecord*> out;
  out.reserve(records_.size());
  for (const auto& kv : records_) out.push_back(&kv.second);
  return out;
}

void SessionRegistry::Sweep() {
  const uint32_t now = env_.Tick();
  for (auto it = records_.begin(); it != records_.end();) {
    SessionRecord& r = it->second;
    // Example: lastTick 0xFFFFFF00 and now 0x100 give 0x200, i.e. 512 ms.
    const uint32_t elapsed = now - r.lastTick;  // unsigned: right across a wrap
    // An Active record idle over 300 s frees its seat but stays as TimedOut, so a later KeepAlive
    // can take a seat back. Example: heard at tick 1000, it times out at a sweep with tick 301001
    // or later, not at 301000.
    if (r.status == Active && elapsed > kActiveLimitMs) {
      r.status = TimedOut;
      ++pool_.free;
      env_.LogSession(r);  // endTime stays the last time it was heard from
      ++it;
    } else if ((r.status == TimedOut && elapsed > kTimedOutLimitMs) ||
               (r.status == Terminated && elapsed > kTerminatedLimitMs)) {
      it = records_.erase(it);
    } else {
      ++it;
    }
  }
}

int32_t SessionRegistry::Refuse(const std::string& address, const std::string& name) {
  // A temporary Failed record describes the refusal in the session log.
  SessionRecord failed;
  failed.address = address;
  failed.name = name;
  failed.status = Failed;
  failed.startTime = failed.endTime = env_.Now();
  env_.LogSession(failed);
  return -1;
}

int32_t SessionRegistry::Acquire(const std::string& address, const std::string& name) {
  // Sweeping first frees the seats of idle sessions before free is checked.
  Sweep();
  auto it = records_.find(address);
  if (it == records_.end()) {
    if (pool_.free < 1) return Refuse(address, name);
    SessionRecord r;
    r.address = address;
    r.count = 1;
    r.status = Active;
    r.lastTick = env_.Tick();
    r.name = name;
    r.startTime = r.endTime = env_.Now();
    records_.emplace(address, std::move(r));
    --pool_.free;
    env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
    // Returns the seats left after taking one. Example: capacity 10 with 3 held before gives 6.
    return pool_.free;
  }

  SessionRecord& r = it->second;
  // A repeat Acquire from an Active address counts one more use of the same seat; free does not
  // change.
  if (r.status == Active) {
    ++r.count;
    return pool_.free;
  }
  // TimedOut or Terminated: a new session when a seat is free; the stored
  // name stays.
  if (pool_.free < 1) return Refuse(address, name);
  r.status = Active;
  r.count = 1;
  r.startTime = r.endTime = env_.Now();
  r.lastTick = env_.Tick();
  --pool_.free;
  env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
  return pool_.free;
}

int32_t SessionRegistry::Release(const std::string& address) {
  auto it = records_.find(address);
  std::ostream& out = env_.Console();
  // Only an Active record can be released. TimedOut and Terminated ones are reported not found and
  // stay as they are.
  if (it == records_.end() || it->second.status != Active) {
    out << "\n\n\nIP Address " << address << " not found\n\n\n";
    return pool_.free;
  }
  SessionRecord& r = it->second;
  if (r.count <= 0) return pool_.free;
  out << "\n\n\nIP Address " << address << "  found\n\n\n";
  // Each Release undoes one Acquire, and the seat is freed only when the last one goes. Example:
  // two Acquires need two Releases.
  if (r.count > 1) {
    --r.count;
    return pool_.free;
  }
  r.count = 0;
  r.endTime = env_.Now();
  env_.LogSession(r);
  // The record is erased, so a later Acquire from this address starts a new record that stores the
  // new name.
  records_.erase(it);
  ++pool_.free;
  env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
  return pool_.free;
}

int32_t SessionRegistry::KeepAlive(const std::string& address) {
  auto it = records_.find(address);
  // The result is 0 for an unknown address, for a TimedOut one with no seat free, and for a
  // Terminated one. An Active one gets the idle-time-out setting, which may be -1.
  if (it == records_.end()) return 0;
  SessionRecord& r = it->second;
  switch (r.status) {
    case Active: {
      // endTime follows each sign of life, so a later time-out logs the session as ending here.
      r.endTime = env_.Now();
      int32_t value = env_.ReadIdleTimeout();
      r.lastTick = env_.Tick();
      return value;
    }
    case TimedOut:
      if (pool_.free < 1) {
        // The time-out was logged already; the record goes without a line.
        records_.erase(it);
        return 0;
      }
      // A TimedOut workstation that still calls gets a seat again, as a new session, when one is
      // free.
      r.status = Active;
      r.startTime = r.endTime = env_.Now();
      r.lastTick = env_.Tick();
      --pool_.free;
      env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
      return env_.ReadIdleTimeout();
    default:  // Terminated: the workstation learns it has no seat
      return 0;
  }
}

void SessionRegistry::Terminate(const std::string& address) {
  auto it = records_.find(address);
  std::ostream& out = env_.Console();
  if (it == records_.end()) {
    out << "\n\n\nIP Address " << address << " not found\n\n\n";
    return;
  }
  SessionRecord& r = it->second;
  // A repeated Terminate neither frees a seat nor logs again.
  if (r.status == Terminated) return;
  // Only an Active record held a seat; a TimedOut one freed its seat when it was swept.
  if (r.status == Active) {
    ++pool_.free;
    env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
  }
  r.status = Terminated;
  r.endTime = env_.Now();
  env_.LogSession(r);
  out << "\n\n\nIP Address " << address << " is terminating.\n\n\n";
}

void SessionRegistry::EndAll() {
  for (auto& kv : records_) {
    SessionRecord& r = kv.second;
    // Only Active records get a session line here; TimedOut and Terminated ones were logged when
    // they reached that state.
    if (r.status == Active) {
      r.endTime = env_.Now();
      env_.LogSession(r);
    }
  }
  records_.clear();
}

void SessionRegistry::PrintRecord(const SessionRecord& record) {
  std::ostream& out = env_.Console();
  out << "\nThe following machines are currently registered with QUORIN Licence manager";
  out << "\n" << std::string(75, '=');
  out << "\nIP Address ->" << record.address << "\n";
  out << "\nVELK Count ->" << record.count << "\n";
  out << "\nVELK Status->" << ConsoleStatusText(record.status) << "\n";
  out << "\nVELK Computer Name->" << record.name << "\n";
}

void SessionRegistry::PrintAll() {
  // Records print in map order, i.e. ascending address compared by bytes.
  for (const auto& kv : records_) PrintRecord(kv.second);
}
