// ServerMetrics: the figures the monitoring endpoint serves.
//
// The serving thread counts and publishes; the endpoint's threads read. No
// reader ever holds up the serving thread: counters, gauges and histogram
// buckets are atomics written by the serving thread alone, the seat-second
// integral sits under a lock held for a few instructions, and the holders
// are published about once a second as an immutable snapshot that a reader
// takes by a shared pointer. Rendering the exposition or the JSON happens on
// the reader's thread.
//
// Labels have a fixed, small set of values (request codes, results,
// reasons, statuses): no label names a workstation, an address or a user.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "request_result.h"
#include "session_registry.h"

namespace quorin {


// Request codes counted one by one; every other first byte counts as "other".
inline constexpr char kCountedCodes[] = {'I', 'S', 'D', 'U', 'Q', 'T', 'E', 'J'};
inline constexpr size_t kCodeSlots = sizeof kCountedCodes + 1;
size_t CodeSlot(char code);
std::string CodeLabel(size_t slot);

// Why the listener closed a connection before answering it.
enum class ConnectionDrop : uint8_t {
  Refused,   // turned away at accept: its peer, or the table, was full
  Evicted,   // an incomplete one that gave way to a newer one
  TimedOut,  // its request or its reply missed the connection's deadline
};
inline constexpr size_t kConnectionDrops = 3;

// Fixed-bucket histogram with one writer and any number of readers.
class Histogram {
 public:
  explicit Histogram(std::vector<double> upperBounds);
  void Observe(double value);
  struct Reading {
    std::vector<uint64_t> cumulative;  // one per bound, then +Inf (= count)
    double sum = 0;
  };
  Reading Read() const;
  const std::vector<double>& Bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<uint64_t>[]> buckets_;  // bounds + 1
  std::atomic<double> sum_{0};
};

// What the server is: fixed for its life.
struct ServerIdentity {
  std::string version;
  int64_t startUnix = 0;  // seconds since 1970
};

// What the server is: one machine alone, or a node of a cluster and the
// part it plays now (a joining node cannot reach the cluster yet).
enum class ServingRole : uint8_t { Single, Leader, Standby, Joining };
inline constexpr size_t kServingRoles = 4;
// "single", "leader", "standby", "joining".
const char* ServingRoleLabel(ServingRole role);

// One registered workstation as the API shows it.
struct HolderView {
  std::string address;
  std::string name;
  int32_t count = 0;
  uint8_t status = Active;
  int64_t startUnix = 0;
  int64_t lastActivityUnix = 0;
};

// The seat server's state as the API shows it.
struct StatusView {
  int32_t capacity = 0;
  int32_t inUse = 0;
  int32_t free = 0;
  size_t holders = 0;               // registered workstations, any status
  std::array<size_t, 3> byStatus{};  // Active, TimedOut, Terminated
  std::string version;
  int64_t startUnix = 0;
  ServingRole role = ServingRole::Single;
};

StatusView MakeStatusView(const SessionRegistry& registry, const ServerIdentity& identity);
// The same from holders and a seat count kept elsewhere (a cluster's
// standby answers from its copy of the leader's).
StatusView MakeStatusView(const std::vector<HolderView>& holders, int32_t free, int32_t capacity,
                          const ServerIdentity& identity);
// The records in registry order; the last activity is placed on the wall
// clock from the tick counter now (`tickNow`, `wallNowUnix`).
std::vector<HolderView> MakeHolderViews(const SessionRegistry& registry, uint32_t tickNow,
                                        int64_t wallNowUnix);

// The JSON documents of /api/v1/status and /api/v1/holders (and of the J
// request): times in RFC 3339, universal time.
std::string StatusJson(const StatusView& status);
std::string HoldersJson(const std::vector<HolderView>& holders);
std::string Rfc3339(int64_t unixSeconds);

// What a reader takes of the last publication.
struct PublishedState {
  std::vector<HolderView> holders;
  uint64_t generation = 0;  // of the registry when copied
};

class ServerMetrics {
 public:
  explicit ServerMetrics(ServerIdentity identity);
  ServerMetrics(const ServerMetrics&) = delete;
  ServerMetrics& operator=(const ServerMetrics&) = delete;

  // ---- serving thread ----
  void CountRequest(char code, RequestResult result, double seconds);
  // One turn of the listener made durable: its requests and how long it took.
  void CountTurn(size_t requests, double seconds);
  void SetOpenConnections(size_t open);
  void CountDropped(ConnectionDrop why);
  // Seats, holders by status, ended sessions and the seat-second integral,
  // after a turn (or on a heartbeat); `monotonicMs` is now.
  void Update(const SessionRegistry& registry, int64_t monotonicMs);
  // The seat figures alone (capacity, in use, holders by status), from a
  // cluster standby's copy.
  void UpdateSeats(const StatusView& seats, int64_t monotonicMs);
  // The role shown in the status and by seatwarden_cluster_role.
  void SetRole(ServingRole role) { role_.store(static_cast<uint8_t>(role), std::memory_order_relaxed); }
  // Copies the holders for the API when the registry changed since the last
  // copy (or `force`). The caller paces it (about once a second).
  void Publish(const SessionRegistry& registry, uint32_t tickNow, int64_t wallNowUnix,
               bool force = false);
  // The last copy matches the registry as of `monotonicMs` (a Publish just
  // ran): readers waiting in AwaitHolders for one as fresh go on.
  void HoldersCurrent(int64_t monotonicMs);
  // True while a reader asked for the holders within kHoldersInterestMs:
  // copying every holder each second costs the serving thread much with
  // many holders, so it is done only while someone reads them.
  bool HoldersWanted(int64_t monotonicMs) const;
  // True when a reader asked after `monotonicMs` (and waits for a copy).
  bool HoldersAskedAfter(int64_t monotonicMs) const;
  // Called (on the reader's thread) when a reader starts waiting for a
  // copy, so that the serving thread takes it without waiting for its next
  // heartbeat. Set before any reader comes.
  void SetHoldersAskedWake(std::function<void()> wake) { holdersAskedWake_ = std::move(wake); }
  // Publishes holders kept elsewhere (a cluster standby's copy).
  void PublishHolders(std::vector<HolderView> holders);

  // ---- any thread ----
  // The Prometheus text exposition (version 0.0.4) as of `monotonicMs`.
  std::string Exposition(int64_t monotonicMs) const;
  std::shared_ptr<const PublishedState> Published() const;
  // A reader's request for the holders at `monotonicMs`: the last copy when
  // it was current less than kHoldersFreshMs before, otherwise the copy the
  // serving thread takes on being asked (at its next heartbeat), waiting
  // for it up to `waitMs` (then the last copy, however old).
  std::shared_ptr<const PublishedState> AwaitHolders(int64_t monotonicMs, int waitMs) const;
  static constexpr int64_t kHoldersFreshMs = 1000;
  static constexpr int64_t kHoldersInterestMs = 60000;
  // Seats and holders as of the last turn.
  StatusView Status() const;
  const ServerIdentity& Identity() const { return identity_; }
  double SeatSeconds(int64_t monotonicMs) const;
  ServingRole Role() const { return static_cast<ServingRole>(role_.load(std::memory_order_relaxed)); }

 private:
  void Swap(std::shared_ptr<PublishedState> state);

  ServerIdentity identity_;
  std::atomic<uint8_t> role_{0};
  std::atomic<int32_t> capacity_{0};
  std::atomic<int32_t> inUse_{0};
  std::array<std::atomic<uint64_t>, 3> byStatus_{};
  std::array<std::atomic<uint64_t>, 4> ended_{};  // released, timed out, stopped, server stop
  std::array<std::array<std::atomic<uint64_t>, kRequestResults>, kCodeSlots> requests_{};
  std::vector<std::unique_ptr<Histogram>> durations_;  // one per code slot
  Histogram batchSize_;
  Histogram commitSeconds_;
  std::atomic<uint64_t> open_{0};
  std::array<std::atomic<uint64_t>, kConnectionDrops> dropped_{};

  mutable std::mutex seatMutex_;  // held for a few instructions on either side
  double seatSeconds_ = 0;
  int64_t seatSinceMs_ = -1;
  int32_t seatsNow_ = 0;

  mutable std::mutex publishedMutex_;  // guards the pointer and its freshness only
  mutable std::condition_variable publishedCurrent_;
  std::shared_ptr<const PublishedState> published_;
  int64_t currentAsOfMs_ = INT64_MIN;     // see HoldersCurrent
  mutable std::atomic<int64_t> askedMs_{INT64_MIN};  // the last reader's request
  std::function<void()> holdersAskedWake_;
  uint64_t publishedGeneration_ = ~uint64_t{0};
};

}  // namespace quorin
