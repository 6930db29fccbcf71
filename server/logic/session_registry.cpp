#include "session_registry.h"

#include <algorithm>
#include <cstdio>

namespace quorin {

namespace {

const char* ConsoleStatusText(uint8_t status) {
  if (status == Active) return "Active";
  if (status == TimedOut) return "Timed Out";
  return "Terminated";
}

constexpr uint64_t kTickRange = uint64_t{1} << 32;

}  // namespace

SessionRegistry::SessionRegistry(SeatPool& pool, RegistryEnvironment& env, SweepMode sweepMode)
    : pool_(pool), env_(env), sweepMode_(sweepMode) {}

const SessionRecord* SessionRegistry::Find(const std::string& address) const {
  auto it = records_.find(address);
  return it == records_.end() ? nullptr : &it->second.record;
}

std::vector<const SessionRecord*> SessionRegistry::Records() const {
  std::vector<const SessionRecord*> out;
  out.reserve(records_.size());
  for (const auto& kv : records_) out.push_back(&kv.second.record);
  return out;
}

uint32_t SessionRegistry::ReadTick() {
  const uint32_t tick = env_.Tick();
  if (clockStarted_) clock_ += static_cast<uint32_t>(tick - lastReading_);
  clockStarted_ = true;
  lastReading_ = tick;
  return tick;
}

SessionRegistry::ExpiryIndex* SessionRegistry::IndexOf(uint8_t status) {
  return status <= Terminated ? &expiry_[status] : nullptr;
}

void SessionRegistry::Index(Entry& e) {
  if (ExpiryIndex* index = IndexOf(e.record.status)) {
    // The newest activity goes last; the hint makes that constant time.
    e.slot = index->emplace_hint(index->end(), e.since, &e);
  }
}

void SessionRegistry::Unindex(Entry& e) {
  if (ExpiryIndex* index = IndexOf(e.record.status)) index->erase(e.slot);
}

void SessionRegistry::Touch(Entry& e, uint32_t tick) {
  Unindex(e);
  e.record.lastTick = tick;
  e.since = clock_;
  Index(e);
}

void SessionRegistry::SetStatus(Entry& e, uint8_t status) {
  Unindex(e);
  e.record.status = status;
  Index(e);
}

SessionRegistry::Entry& SessionRegistry::Insert(SessionRecord record) {
  std::string address = record.address;
  auto [it, fresh] = records_.try_emplace(address);
  if (!fresh) Unindex(it->second);
  Entry& e = it->second;
  e.record = std::move(record);
  e.since = clock_ - static_cast<uint32_t>(lastReading_ - e.record.lastTick);
  Index(e);
  Changed(address);
  return e;
}

void SessionRegistry::Erase(RecordMap::iterator it) {
  Unindex(it->second);
  Changed(it->first);
  records_.erase(it);
}

void SessionRegistry::Sweep() {
  const uint32_t now = ReadTick();
  if (sweepMode_ == SweepMode::Full) {
    FullSweep(now);
    return;
  }
  const size_t used = IndexedSweep(now, inTurn_ ? turnBudget_ : kSweepSlice, false);
  if (inTurn_) turnBudget_ -= used;
}

void SessionRegistry::FullSweep(uint32_t now) {
  for (auto it = records_.begin(); it != records_.end();) {
    Entry& e = it->second;
    SessionRecord& r = e.record;
    const uint32_t elapsed = now - r.lastTick;  // unsigned: right across a wrap
    if (r.status == Active && elapsed > kActiveLimitMs) {
      SetStatus(e, TimedOut);
      Changed(it->first);
      ++pool_.free;
      ++ends_.timedOut;
      env_.LogSession(r);  // endTime stays the last time it was heard from
      ++it;
    } else if ((r.status == TimedOut && elapsed > kTimedOutLimitMs) ||
               (r.status == Terminated && elapsed > kTerminatedLimitMs)) {
      Erase(it++);
    } else {
      ++it;
    }
  }
}

// Each index is ordered by `since`. Where (clock - since) is below 2^32 it
// equals the 32-bit elapsed time exactly, and it shrinks along the index, so
// the walk stops at the first record that stays. Records whose clock age
// reached 2^32 (no sweep for 49.7 days, or a tick counter that went back)
// sit at the front; for them the 32-bit elapsed time is judged one by one,
// as the full walk would, and those that stay are refiled under the age that
// arithmetic gives them, so they are not met again.
size_t SessionRegistry::IndexedSweep(uint32_t now, size_t budget, bool activeOnly) {
  const uint32_t limits[3] = {kActiveLimitMs, kTimedOutLimitMs, kTerminatedLimitMs};
  std::vector<Entry*> expired[3];
  std::vector<Entry*> refile;
  size_t taken = 0;
  for (int s = 0; s < (activeOnly ? 1 : 3) && taken < budget; ++s) {
    for (auto it = expiry_[s].begin(); it != expiry_[s].end(); ++it) {
      Entry* e = it->second;
      const uint32_t elapsed = now - e->record.lastTick;
      const bool ancient = clock_ - e->since >= kTickRange;
      if (elapsed > limits[s]) {
        if (taken == budget) break;  // the rest in a later slice
        expired[s].push_back(e);
        ++taken;
      } else if (ancient)
        refile.push_back(e);
      else
        break;
    }
  }
  for (Entry* e : refile) {
    Unindex(*e);
    e->since = clock_ - static_cast<uint32_t>(now - e->record.lastTick);
    Index(*e);
  }
  // The full walk goes in address order; time-outs are logged in that order.
  auto byAddress = [](const Entry* a, const Entry* b) { return a->record.address < b->record.address; };
  std::sort(expired[Active].begin(), expired[Active].end(), byAddress);
  for (Entry* e : expired[Active]) {
    SetStatus(*e, TimedOut);
    Changed(e->record.address);
    ++pool_.free;
    ++ends_.timedOut;
    env_.LogSession(e->record);  // endTime stays the last time it was heard from
  }
  for (int s : {int(TimedOut), int(Terminated)}) {
    for (Entry* e : expired[s]) Erase(records_.find(e->record.address));
  }
  return taken;
}

int32_t SessionRegistry::Refuse(const std::string& address, const std::string& name,
                                bool logRefusal) {
  if (!logRefusal) return -1;
  // A temporary Failed record describes the refusal in the session log.
  SessionRecord failed;
  failed.address = address;
  failed.name = name;
  failed.status = Failed;
  failed.startTime = failed.endTime = env_.Now();
  env_.LogSession(failed);
  return -1;
}

int32_t SessionRegistry::Acquire(const std::string& address, const std::string& name,
                                 bool logRefusal) {
  Sweep();
  if (pool_.free < 1 && sweepMode_ == SweepMode::Indexed) IndexedSweep(ReadTick(), 1, true);
  auto it = records_.find(address);
  if (it == records_.end()) {
    if (pool_.free < 1) return Refuse(address, name, logRefusal);
    SessionRecord r;
    r.address = address;
    r.count = 1;
    r.status = Active;
    r.lastTick = ReadTick();
    r.name = name;
    r.startTime = r.endTime = env_.Now();
    Insert(std::move(r));
    --pool_.free;
    env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
    return free();
  }

  Entry& e = it->second;
  SessionRecord& r = e.record;
  Changed(address);
  if (r.status == Active) {
    ++r.count;
    return free();
  }
  // TimedOut or Terminated: a new session when a seat is free; the stored
  // name stays.
  if (pool_.free < 1) return Refuse(address, name, logRefusal);
  SetStatus(e, Active);
  r.count = 1;
  r.startTime = r.endTime = env_.Now();
  Touch(e, ReadTick());
  --pool_.free;
  env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
  return free();
}

int32_t SessionRegistry::Release(const std::string& address) {
  auto it = records_.find(address);
  std::ostream& out = env_.Console();
  if (it == records_.end() || it->second.record.status != Active) {
    out << "\n\n\nIP Address " << address << " not found\n\n\n";
    return free();
  }
  SessionRecord& r = it->second.record;
  if (r.count <= 0) return free();
  out << "\n\n\nIP Address " << address << "  found\n\n\n";
  Changed(address);
  if (r.count > 1) {
    --r.count;
    return free();
  }
  r.count = 0;
  r.endTime = env_.Now();
  ++ends_.released;
  env_.LogSession(r);
  Erase(it);
  ++pool_.free;
  env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
  return free();
}

int32_t SessionRegistry::KeepAlive(const std::string& address) {
  auto it = records_.find(address);
  if (it == records_.end()) return 0;
  Entry& e = it->second;
  SessionRecord& r = e.record;
  switch (r.status) {
    case Active: {
      Changed(address, /*refreshOnly=*/true);
      r.endTime = env_.Now();
      int32_t value = env_.ReadIdleTimeout();
      Touch(e, ReadTick());
      return value;
    }
    case TimedOut:
      if (pool_.free < 1) {
        // The time-out was logged already; the record goes without a line.
        Erase(it);
        return 0;
      }
      Changed(address);
      SetStatus(e, Active);
      r.startTime = r.endTime = env_.Now();
      Touch(e, ReadTick());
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
  Entry& e = it->second;
  SessionRecord& r = e.record;
  if (r.status == Terminated) return;
  Changed(address);
  if (r.status == Active) {
    ++pool_.free;
    ++ends_.stopped;
    env_.LogUsage(pool_.capacity, pool_.capacity - pool_.free);
  }
  SetStatus(e, Terminated);
  r.endTime = env_.Now();
  env_.LogSession(r);
  out << "\n\n\nIP Address " << address << " is terminating.\n\n\n";
}

void SessionRegistry::EndAll() {
  for (auto& kv : records_) {
    SessionRecord& r = kv.second.record;
    if (r.status == Active) {
      r.endTime = env_.Now();
      ++ends_.serverStop;
      env_.LogSession(r);
    }
    Changed(kv.first);
  }
  records_.clear();
  for (ExpiryIndex& index : expiry_) index.clear();
  // With no record left, no seat is held: the pool says so too, so that a
  // listener that goes on serving after an end-all lends every seat again.
  pool_.free = pool_.capacity;
}

void SessionRegistry::Restore(const SessionRecord& record) {
  ReadTick();
  Insert(record);
  pool_.free = pool_.capacity - static_cast<int32_t>(expiry_[Active].size());
}

std::vector<std::string> SessionRegistry::TakeChanges(bool* onlyRefreshed) {
  std::vector<std::string> out(changed_.begin(), changed_.end());
  if (onlyRefreshed) *onlyRefreshed = !weightyChange_;
  changed_.clear();
  weightyChange_ = false;
  return out;
}

void SessionRegistry::AppendRecordListing(const SessionRecord& record, std::string& out) {
  out += "\nThe following machines are currently registered with QUORIN Licence manager";
  out += '\n';
  out.append(75, '=');
  out += "\nIP Address ->";
  out += record.address;
  out += "\n\nVELK Count ->";
  out += std::to_string(record.count);
  out += "\n\nVELK Status->";
  out += ConsoleStatusText(record.status);
  out += "\n\nVELK Computer Name->";
  out += record.name;
  out += '\n';
}

void SessionRegistry::AppendListing(std::string& out) const {
  out.reserve(out.size() + records_.size() * 200);
  for (const auto& kv : records_) AppendRecordListing(kv.second.record, out);
}

void SessionRegistry::PrintRecord(const SessionRecord& record) {
  std::string text;
  AppendRecordListing(record, text);
  env_.Console().write(text.data(), static_cast<std::streamsize>(text.size()));
}

void SessionRegistry::PrintAll() {
  std::string text;
  AppendListing(text);
  env_.Console().write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace quorin
