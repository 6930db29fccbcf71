/*
 * Gathers latency samples and failure counts for each one-character request code, and turns them
 * into a text table. Merge folds another collector's samples and failures into this one. Summary
 * computes the count, nearest-rank percentiles and maximum for one code. FormatTable walks Codes()
 * to print one row per code, then a total row; it labels the integer samples as microseconds.
 */
#include "latency_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorin {

void LatencyStats::Merge(const LatencyStats& other) {
  for (const auto& [code, v] : other.samples_) {
    auto& mine = samples_[code];
    mine.insert(mine.end(), v.begin(), v.end());
  }
  for (const auto& [code, n] : other.failures_) failures_[code] += n;
}

// Nearest-rank percentile on a copy, so the caller's vector keeps its order. With 10 samples, q
// 0.99 gives rank ceil(9.9)=10, the largest, and q 0.5 gives rank 5. nth_element only places that
// one rank, without a full sort.
double Percentile(std::vector<int64_t> samples, double q) {
  if (samples.empty()) return 0;
  size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(samples.size())));
  if (rank == 0) rank = 1;
  std::nth_element(samples.begin(), samples.begin() + (rank - 1), samples.end());
  return static_cast<double>(samples[rank - 1]);
}

LatencySummary LatencyStats::Summary(char code) const {
  LatencySummary s;
  auto f = failures_.find(code);
  // Failures are filled in before the empty check, so a code that only failed still reports them
  // with a zero count.
  if (f != failures_.end()) s.failures = f->second;
  auto it = samples_.find(code);
  if (it == samples_.end() || it->second.empty()) return s;
  const auto& v = it->second;
  s.count = v.size();
  s.p50 = Percentile(v, 0.50);
  s.p90 = Percentile(v, 0.90);
  s.p99 = Percentile(v, 0.99);
  s.max = static_cast<double>(*std::max_element(v.begin(), v.end()));
  return s;
}

std::vector<char> LatencyStats::Codes() const {
  std::vector<char> codes;
  for (const auto& kv : samples_) codes.push_back(kv.first);
  // Codes that only failed come after those with samples, and no code is listed twice.
  for (const auto& kv : failures_)
    if (!samples_.count(kv.first)) codes.push_back(kv.first);
  return codes;
}

size_t LatencyStats::Total() const {
  size_t n = 0;
  for (const auto& kv : samples_) n += kv.second.size();
  return n;
}

size_t LatencyStats::Failures() const {
  size_t n = 0;
  for (const auto& kv : failures_) n += kv.second;
  return n;
}

std::string FormatTable(const std::string& title, const LatencyStats& stats, double seconds) {
  std::string out = title + "\n";
  char line[256];
  std::snprintf(line, sizeof line, "  %-4s %9s %9s %10s %10s %10s %10s %8s\n", "code", "count",
                "req/s", "p50 us", "p90 us", "p99 us", "max us", "failed");
  out += line;
  for (char code : stats.Codes()) {
    LatencySummary s = stats.Summary(code);
    std::snprintf(line, sizeof line, "  %-4c %9zu %9.0f %10.0f %10.0f %10.0f %10.0f %8zu\n", code,
                  s.count, seconds > 0 ? static_cast<double>(s.count) / seconds : 0.0, s.p50,
                  s.p90, s.p99, s.max, s.failures);
    out += line;
  }
  // The total row counts samples only and leaves failures out.
  std::snprintf(line, sizeof line, "  all  %9zu %9.0f\n", stats.Total(),
                seconds > 0 ? static_cast<double>(stats.Total()) / seconds : 0.0);
  out += line;
  return out;
}

}  // namespace quorin
