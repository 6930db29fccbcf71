/*
 * Gathers and renders the figures that the monitoring endpoint serves. The serving thread feeds in
 * request counts, turn timings, connection drops, seat figures and holder snapshots. Readers on
 * other threads render these as Prometheus text or as JSON. Counters, gauges and histogram buckets
 * are relaxed atomics. The seat-second integral is guarded by seatMutex_. The holder snapshot is
 * an immutable shared pointer swapped under publishedMutex_, where readers in AwaitHolders wait
 * for a fresh copy once the serving thread calls Publish and then HoldersCurrent.
 */
#include "server_metrics.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "health_counters.h"
#include "system_time.h"

namespace quorin {

namespace {

// Each figure is loaded on its own, so one exposition may show one counter from a later turn than
// another.
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// There are 14 bounds, giving 15 buckets with the last as +Inf. Request durations and commit times
// both use them. The static is built once, on first call.
const std::vector<double>& SecondsBounds() {
  static const std::vector<double> bounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                             0.025,  0.05,    0.1,    0.25,  0.5,    1,     2.5};
  return bounds;
}

// A turn of 300 requests exceeds 256 and lands in the +Inf bucket.
const std::vector<double>& BatchBounds() {
  static const std::vector<double> bounds = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  return bounds;
}

// Indexed by RequestResult, so the order must match Answered, Refused, Malformed, NotAllowed.
const char* const kResultLabels[kRequestResults] = {"answered", "refused", "malformed",
                                                    "not_allowed"};
// Same order as the ended_ slots that Update fills.
const char* const kEndLabels[4] = {"released", "timed_out", "stopped", "server_stop"};
// Indexed by holder status 0 to 2, as in byStatus.
const char* const kStatusLabels[3] = {"active", "timed_out", "terminated"};
// Order of ConnectionDrop.
const char* const kDropLabels[kConnectionDrops] = {"refused", "evicted", "timed_out"};
// Order of ServingRole; ServingRoleLabel and the one-hot role samples index it.
const char* const kRoleLabels[kServingRoles] = {"single", "leader", "standby", "joining"};

// Without a precision, to_chars writes the shortest text that reads back to the same double. The
// buffer is large enough for a double in fixed notation.
std::string Number(double v, std::chars_format format = std::chars_format::general) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, format);
  return std::string(buf, r.ptr);
}

// Writes the text exposition: families with their help and type, then
// their samples.
class TextWriter {
 public:
  // Writes the HELP and TYPE lines, which must come before that family's samples.
  void Family(const std::string& name, const char* type, const char* help) {
    out_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // `labels` is already formatted as key="value" pairs. An empty string writes the sample with no
  // braces.
  void Sample(const std::string& name, const std::string& labels, const std::string& value) {
    out_ += name;
    if (!labels.empty()) out_ += "{" + labels + "}";
    out_ += " " + value + "\n";
  }
  void Sample(const std::string& name, const std::string& labels, uint64_t value) {
    Sample(name, labels, std::to_string(value));
  }
  // Writes cumulative buckets. With bounds {1,2} and observations 0.5, 1.5 and 3, it writes le="1"
  // 1, le="2" 2, le="+Inf" 3, then _count 3, since the last cumulative entry is the total.
  void HistogramSamples(const std::string& name, const std::string& labels, const quorin::Histogram& h) {
    const quorin::Histogram::Reading r = h.Read();
    const std::string sep = labels.empty() ? "" : labels + ",";
    for (size_t i = 0; i < h.Bounds().size(); ++i)
      Sample(name + "_bucket", sep + "le=\"" + Number(h.Bounds()[i], std::chars_format::fixed) + "\"", r.cumulative[i]);
    Sample(name + "_bucket", sep + "le=\"+Inf\"", r.cumulative.back());
    Sample(name + "_sum", labels, Number(r.sum));
    Sample(name + "_count", labels, r.cumulative.back());
  }
  // Moves the text out, so a writer produces one document.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// A label value with backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& text) {
  // For example, a"b\c becomes a\"b\\c, and a line feed becomes the two characters \n.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

// A linear search over the eight counted codes. 'D' gives slot 2, while any uncounted byte such as
// 'X' gives 8, the "other" slot (kCodeSlots − 1).
size_t CodeSlot(char code) {
  for (size_t i = 0; i < sizeof kCountedCodes; ++i)
    if (kCountedCodes[i] == code) return i;
  return sizeof kCountedCodes;
}

// The inverse of CodeSlot: slot 8 and beyond read as "other".
std::string CodeLabel(size_t slot) {
  return slot < sizeof kCountedCodes ? std::string(1, kCountedCodes[slot]) : "other";
}

// Allocates one bucket more than there are bounds, for +Inf. Each atomic is explicitly zeroed
// before use.
Histogram::Histogram(std::vector<double> upperBounds)
    : bounds_(std::move(upperBounds)), buckets_(new std::atomic<uint64_t>[bounds_.size() + 1]) {
  for (size_t i = 0; i <= bounds_.size(); ++i) buckets_[i].store(0, kRelaxed);
}

void Histogram::Observe(double value) {
  size_t i = 0;
  while (i < bounds_.size() && value > bounds_[i]) ++i;
  buckets_[i].fetch_add(1, kRelaxed);
  // A load followed by a store is not an atomic add. It holds only while each histogram has a
  // single writer.
  sum_.store(sum_.load(kRelaxed) + value, kRelaxed);  // one writer
}

// Turns per-bucket counts into running totals, whose last entry is the count of observations.
Histogram::Reading Histogram::Read() const {
  Reading r;
  uint64_t running = 0;
  for (size_t i = 0; i <= bounds_.size(); ++i) {
    running += buckets_[i].load(kRelaxed);
    r.cumulative.push_back(running);
  }
  r.sum = sum_.load(kRelaxed);
  return r;
}

const char* ServingRoleLabel(ServingRole role) {
  const size_t i = static_cast<size_t>(role);
  // An out-of-range role reads as "single".
  return i < kServingRoles ? kRoleLabels[i] : "single";
}

// inUse is derived: a capacity of 10 with 3 free gives 7. Holders whose status is 3 or more count
// in `holders` but in no byStatus slot. `role` is left as Single for the caller to set.
StatusView MakeStatusView(const std::vector<HolderView>& holders, int32_t free, int32_t capacity,
                          const ServerIdentity& identity) {
  StatusView v;
  v.capacity = capacity;
  v.free = free;
  v.inUse = capacity - free;
  v.holders = holders.size();
  for (const HolderView& h : holders)
    if (h.status < 3) ++v.byStatus[h.status];
  v.version = identity.version;
  v.startUnix = identity.startUnix;
  return v;
}

// Takes inUse from the registry itself rather than from capacity − free. The role is again left as
// Single.
StatusView MakeStatusView(const SessionRegistry& registry, const ServerIdentity& identity) {
  StatusView v;
  v.capacity = registry.capacity();
  v.free = registry.free();
  v.inUse = registry.inUse();
  v.holders = registry.Size();
  for (uint8_t s = 0; s < 3; ++s) v.byStatus[s] = registry.CountWithStatus(s);
  v.version = identity.version;
  v.startUnix = identity.startUnix;
  return v;
}

namespace {

// Seconds since 1970 of the holders' local start times. The C library's
// conversion (mktime) looks at the time zone file on every call, and one
// publication of 100 000 holders spent about half a second in it on the
// serving thread while a mass expiry changed the holders every turn. Start
// times fall into few hours, and within an hour local time runs evenly
// (time zones change their offset on the hour), so each hour is converted
// once and the minutes and seconds are added.
class LocalStartTimes {
 public:
  // The multipliers 13, 32 and 24 exceed the ranges of month, day and hour, so each calendar hour
  // gets a distinct key. On the first sight of an hour, try_emplace inserts a placeholder and the
  // hour's start is converted once. After that the sum is plain arithmetic: 14:37:09 gives that
  // hour's value + 37×60 + 9 = +2229. Milliseconds are dropped.
  int64_t Of(const SystemTime& t) {
    const uint64_t hour = ((uint64_t{t.year} * 13 + t.month) * 32 + t.day) * 24 + t.hour;
    auto [at, added] = hours_.try_emplace(hour, 0);
    if (added) {
      SystemTime start = t;
      start.minute = start.second = start.milliseconds = 0;
      at->second = static_cast<int64_t>(FromLocalSystemTime(start));
    }
    return at->second + int64_t{t.minute} * 60 + t.second;
  }

 private:
  std::unordered_map<uint64_t, int64_t> hours_;
};

}  // namespace

std::vector<HolderView> MakeHolderViews(const SessionRegistry& registry, uint32_t tickNow,
                                        int64_t wallNowUnix) {
  std::vector<HolderView> out;
  out.reserve(registry.Size());
  // The cache lives for one call, so conversions are shared only within one publication.
  LocalStartTimes starts;
  for (const SessionRecord* r : registry.Records()) {
    HolderView h;
    h.address = r->address;
    h.name = r->name;
    h.count = r->count;
    h.status = r->status;
    h.startUnix = starts.Of(r->startTime);
    // The subtraction is unsigned 32-bit, so a wrapped tick counter still gives the elapsed
    // amount. With tickNow 5000 and lastTick 2500, the holder was active 2 seconds before
    // wallNowUnix. With lastTick 4294967000 and tickNow 100, the elapsed amount is 396, which
    // truncates to 0 seconds.
    h.lastActivityUnix = wallNowUnix - static_cast<int64_t>((tickNow - r->lastTick) / 1000);
    out.push_back(std::move(h));
  }
  return out;
}

std::string Rfc3339(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm {};
  // gmtime_r converts to universal time, which the Z suffix states.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

namespace {

// Names and addresses come from the network in any bytes: what is not
// UTF-8 is shown as U+FFFD rather than failing the document.
std::string Dump(const nlohmann::json& j) {
  // Writes compact output with -1 for no indentation, and appends a line feed.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string StatusJson(const StatusView& s) {
  nlohmann::json j;
  j["capacity"] = s.capacity;
  j["in_use"] = s.inUse;
  j["free"] = s.free;
  j["holders"] = s.holders;
  j["holders_by_status"] = {{"active", s.byStatus[0]},
                            {"timed_out", s.byStatus[1]},
                            {"terminated", s.byStatus[2]}};
  j["version"] = s.version;
  // The start time is converted to RFC 3339 in universal time.
  j["start_time"] = Rfc3339(s.startUnix);
  j["role"] = ServingRoleLabel(s.role);
  return Dump(j);
}

std::string HoldersJson(const std::vector<HolderView>& holders) {
  nlohmann::json list = nlohmann::json::array();
  for (const HolderView& h : holders) {
    list.push_back({{"address", h.address},
                    {"name", h.name},
                    {"count", h.count},
                    {"status", h.status < 3 ? kStatusLabels[h.status] : "unknown"},
                    {"start", Rfc3339(h.startUnix)},
                    {"last_activity", Rfc3339(h.lastActivityUnix)}});
  }
  nlohmann::json j;
  j["holders"] = std::move(list);
  return Dump(j);
}

// Each of the nine code slots gets its own histogram. These are held by unique_ptr because a
// Histogram's atomics cannot be moved inside a vector. An empty state is installed so Published
// has a state to return before the first Publish.
ServerMetrics::ServerMetrics(ServerIdentity identity)
    : identity_(std::move(identity)), batchSize_(BatchBounds()), commitSeconds_(SecondsBounds()) {
  for (size_t i = 0; i < kCodeSlots; ++i)
    durations_.push_back(std::make_unique<Histogram>(SecondsBounds()));
  published_ = std::make_shared<PublishedState>();
}

void ServerMetrics::CountRequest(char code, RequestResult result, double seconds) {
  const size_t slot = CodeSlot(code);
  // The RequestResult value is used directly as the column index.
  requests_[slot][static_cast<size_t>(result)].fetch_add(1, kRelaxed);
  durations_[slot]->Observe(seconds);
}

void ServerMetrics::CountTurn(size_t requests, double seconds) {
  // The batch size is observed as a double against powers of two up to 256.
  batchSize_.Observe(static_cast<double>(requests));
  commitSeconds_.Observe(seconds);
}

void ServerMetrics::SetOpenConnections(size_t open) { open_.store(open, kRelaxed); }

void ServerMetrics::CountDropped(ConnectionDrop why) {
  dropped_[static_cast<size_t>(why)].fetch_add(1, kRelaxed);
}

void ServerMetrics::Update(const SessionRegistry& registry, int64_t monotonicMs) {
  const SessionEnds& e = registry.Ends();
  // Stores the registry's running totals, not increments, so repeated calls do not double count.
  ended_[0].store(e.released, kRelaxed);
  ended_[1].store(e.timedOut, kRelaxed);
  ended_[2].store(e.stopped, kRelaxed);
  ended_[3].store(e.serverStop, kRelaxed);
  UpdateSeats(MakeStatusView(registry, identity_), monotonicMs);
}

// Before switching to the new count, it closes the integral with the old one. For example, 4 seats
// from 10 000 ms to 12 500 ms add 4 × 2.5 = 10 seat-seconds. The first call, when seatSinceMs_ is
// −1, only starts the clock. A time not after the last one adds nothing and does not move the
// start. A negative inUse counts as 0.
void ServerMetrics::UpdateSeats(const StatusView& seats, int64_t monotonicMs) {
  const int32_t inUse = seats.inUse;
  capacity_.store(seats.capacity, kRelaxed);
  inUse_.store(inUse, kRelaxed);
  for (size_t s = 0; s < 3; ++s) byStatus_[s].store(seats.byStatus[s], kRelaxed);
  std::lock_guard<std::mutex> lock(seatMutex_);
  if (seatSinceMs_ >= 0 && monotonicMs > seatSinceMs_)
    seatSeconds_ += static_cast<double>(seatsNow_) * static_cast<double>(monotonicMs - seatSinceMs_) / 1000.0;
  if (monotonicMs > seatSinceMs_) seatSinceMs_ = monotonicMs;
  seatsNow_ = inUse > 0 ? inUse : 0;
}

// Adds the still-open interval up to `monotonicMs` without storing it, so the counter grows
// between updates.
double ServerMetrics::SeatSeconds(int64_t monotonicMs) const {
  std::lock_guard<std::mutex> lock(seatMutex_);
  double v = seatSeconds_;
  if (seatSinceMs_ >= 0 && monotonicMs > seatSinceMs_)
    v += static_cast<double>(seatsNow_) * static_cast<double>(monotonicMs - seatSinceMs_) / 1000.0;
  return v;
}

void ServerMetrics::Publish(const SessionRegistry& registry, uint32_t tickNow, int64_t wallNowUnix,
                            bool force) {
  // When the registry's generation is unchanged since the last copy, copying is skipped unless
  // `force` is set. publishedGeneration_ is written only by Publish and PublishHolders.
  if (!force && registry.Generation() == publishedGeneration_) return;
  auto state = std::make_shared<PublishedState>();
  state->holders = MakeHolderViews(registry, tickNow, wallNowUnix);
  state->generation = registry.Generation();
  publishedGeneration_ = state->generation;
  Swap(std::move(state));
}

void ServerMetrics::PublishHolders(std::vector<HolderView> holders) {
  auto state = std::make_shared<PublishedState>();
  state->holders = std::move(holders);
  // The all-ones generation differs from the registry's usual next generation, so the next Publish
  // copies again.
  publishedGeneration_ = ~uint64_t{0};  // the registry's next publication is made whole
  Swap(std::move(state));
}

void ServerMetrics::Swap(std::shared_ptr<PublishedState> state) {
  std::shared_ptr<const PublishedState> old;
  {
    std::lock_guard<std::mutex> lock(publishedMutex_);
    // The new pointer is installed under the lock. A reader holding `old` keeps it alive through
    // its own reference.
    old.swap(published_);
    published_ = std::move(state);
  }
  // `old` is released here, outside the lock (a reader may still hold it).
}

void ServerMetrics::HoldersCurrent(int64_t monotonicMs) {
  {
    std::lock_guard<std::mutex> lock(publishedMutex_);
    // Set under the lock so that a waiting reader's predicate sees it. The notify follows once the
    // lock is released.
    currentAsOfMs_ = monotonicMs;
  }
  publishedCurrent_.notify_all();
}

bool ServerMetrics::HoldersWanted(int64_t monotonicMs) const {
  const int64_t asked = askedMs_.load();
  // INT64_MIN means no reader has ever asked. An ask counts for 60 000 ms.
  return asked != INT64_MIN && monotonicMs - asked <= kHoldersInterestMs;
}

bool ServerMetrics::HoldersAskedAfter(int64_t monotonicMs) const {
  return askedMs_.load() > monotonicMs;
}

std::shared_ptr<const PublishedState> ServerMetrics::AwaitHolders(int64_t monotonicMs,
                                                                  int waitMs) const {
  int64_t asked = askedMs_.load();
  // The compare-exchange loop only raises askedMs_, so concurrent readers leave the latest request
  // in place and never move it back.
  while (asked < monotonicMs && !askedMs_.compare_exchange_weak(asked, monotonicMs)) {
  }
  auto current = [&] {
    // For a request at 50 000 ms, a copy current as of 49 200 is returned at once, while one as of
    // 48 900 makes the reader wait.
    return currentAsOfMs_ != INT64_MIN && currentAsOfMs_ >= monotonicMs - kHoldersFreshMs;
  };
  std::unique_lock<std::mutex> lock(publishedMutex_);
  if (!current()) {
    // The wake runs with publishedMutex_ held, so it must not take that mutex.
    if (holdersAskedWake_) holdersAskedWake_();
    // On timeout, wait_for returns anyway, and the last copy is returned however old it is.
    publishedCurrent_.wait_for(lock, std::chrono::milliseconds(waitMs), current);
  }
  return published_;
}

std::shared_ptr<const PublishedState> ServerMetrics::Published() const {
  std::lock_guard<std::mutex> lock(publishedMutex_);
  return published_;
}

StatusView ServerMetrics::Status() const {
  StatusView v;
  v.capacity = capacity_.load(kRelaxed);
  v.inUse = inUse_.load(kRelaxed);
  // `free` is derived and never goes below 0. `holders` is the sum of the three statuses.
  v.free = v.capacity > v.inUse ? v.capacity - v.inUse : 0;
  for (size_t s = 0; s < 3; ++s) {
    v.byStatus[s] = static_cast<size_t>(byStatus_[s].load(kRelaxed));
    v.holders += v.byStatus[s];
  }
  v.version = identity_.version;
  v.startUnix = identity_.startUnix;
  v.role = Role();
  return v;
}

std::string ServerMetrics::Exposition(int64_t monotonicMs) const {
  TextWriter x;
  x.Family("seatwarden_build_info", "gauge", "Build of the running seat server (always 1).");
  x.Sample("seatwarden_build_info", "version=\"" + LabelValue(identity_.version) + "\"", uint64_t{1});
  x.Family("seatwarden_start_time_seconds", "gauge",
           "Start of the seat server in seconds since 1970.");
  x.Sample("seatwarden_start_time_seconds", "", std::to_string(identity_.startUnix));
  x.Family("seatwarden_cluster_role", "gauge",
           "1 for the server's role now: single (no cluster), or a cluster node's leader, "
           "standby or joining.");
  const size_t role = static_cast<size_t>(Role());
  // One-hot encoding: only the sample for the current role reads 1.
  for (size_t r = 0; r < kServingRoles; ++r)
    x.Sample("seatwarden_cluster_role", std::string("role=\"") + kRoleLabels[r] + "\"",
             uint64_t{r == role ? 1u : 0u});

  x.Family("seatwarden_seats_capacity", "gauge", "Seats the server may lend.");
  x.Sample("seatwarden_seats_capacity", "", std::to_string(capacity_.load(kRelaxed)));
  x.Family("seatwarden_seats_in_use", "gauge", "Seats lent now.");
  x.Sample("seatwarden_seats_in_use", "", std::to_string(inUse_.load(kRelaxed)));
  x.Family("seatwarden_holders", "gauge", "Registered workstations by status.");
  for (size_t s = 0; s < 3; ++s)
    x.Sample("seatwarden_holders", std::string("status=\"") + kStatusLabels[s] + "\"",
             byStatus_[s].load(kRelaxed));

  x.Family("seatwarden_requests_total", "counter",
           "Requests served, by request code and result.");
  // Writes all 9 code slots × 4 results, which is 36 samples, including zero counts.
  for (size_t c = 0; c < kCodeSlots; ++c)
    for (size_t r = 0; r < kRequestResults; ++r)
      x.Sample("seatwarden_requests_total",
               "code=\"" + CodeLabel(c) + "\",result=\"" + kResultLabels[r] + "\"",
               requests_[c][r].load(kRelaxed));
  x.Family("seatwarden_request_duration_seconds", "histogram",
           "From a connection's acceptance to the end of sending its reply, by request code.");
  for (size_t c = 0; c < kCodeSlots; ++c)
    x.HistogramSamples("seatwarden_request_duration_seconds", "code=\"" + CodeLabel(c) + "\"",
                *durations_[c]);

  x.Family("seatwarden_sessions_ended_total", "counter", "Sessions ended, by reason.");
  for (size_t r = 0; r < 4; ++r)
    x.Sample("seatwarden_sessions_ended_total", std::string("reason=\"") + kEndLabels[r] + "\"",
             ended_[r].load(kRelaxed));
  x.Family("seatwarden_seat_seconds_total", "counter",
           "Seconds of seat use summed over all seats; rate() gives the seats in use.");
  // The integral is taken up to `monotonicMs`, including the interval since the last Update.
  x.Sample("seatwarden_seat_seconds_total", "", Number(SeatSeconds(monotonicMs)));

  x.Family("seatwarden_group_commit_batch_requests", "histogram",
           "Requests made durable together in one turn of the listener.");
  x.HistogramSamples("seatwarden_group_commit_batch_requests", "", batchSize_);
  x.Family("seatwarden_group_commit_duration_seconds", "histogram",
           "Time to make one turn durable: journal write and flush, day-log writes.");
  x.HistogramSamples("seatwarden_group_commit_duration_seconds", "", commitSeconds_);

  const HealthCounters& health = Health();
  x.Family("seatwarden_day_log_flush_failures_total", "counter",
           "Flushes of the day logs that failed (tried again later).");
  x.Sample("seatwarden_day_log_flush_failures_total", "",
           health.dayLogFlushFailures.load(kRelaxed));
  x.Family("seatwarden_log_write_failures_total", "counter",
           "Writes of day-log entries or registry-journal batches that failed.");
  x.Sample("seatwarden_log_write_failures_total", "", health.logWriteFailures.load(kRelaxed));
  x.Family("seatwarden_diagnostic_lines_held_back_total", "counter",
           "Diagnostic lines held back by the ration of lines a minute.");
  x.Sample("seatwarden_diagnostic_lines_held_back_total", "",
           health.diagnosticLinesHeldBack.load(kRelaxed));

  x.Family("seatwarden_connections_open", "gauge", "Connections open on the seat port.");
  x.Sample("seatwarden_connections_open", "", open_.load(kRelaxed));
  x.Family("seatwarden_connections_dropped_total", "counter",
           "Connections closed unanswered by the listener's limits: turned away at accept "
           "(refused), given way to newer ones (evicted), past their deadline (timed_out).");
  for (size_t l = 0; l < kConnectionDrops; ++l)
    x.Sample("seatwarden_connections_dropped_total", std::string("reason=\"") + kDropLabels[l] + "\"",
             dropped_[l].load(kRelaxed));
  // Moves out the accumulated text.
  return x.Take();
}

}  // namespace quorin
