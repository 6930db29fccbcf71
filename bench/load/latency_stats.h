// Latencies of one request code: count, failures and percentiles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorin {

struct LatencySummary {
  size_t count = 0;
  size_t failures = 0;
  double p50 = 0, p90 = 0, p99 = 0, max = 0;  // microseconds
};

class LatencyStats {
 public:
  void Add(char code, int64_t micros) { samples_[code].push_back(micros); }
  void AddFailure(char code) { ++failures_[code]; }
  void Merge(const LatencyStats& other);

  LatencySummary Summary(char code) const;
  std::vector<char> Codes() const;
  size_t Total() const;
  size_t Failures() const;

 private:
  std::map<char, std::vector<int64_t>> samples_;
  std::map<char, size_t> failures_;
};

// Nearest-rank percentile (0 < q <= 1) of unsorted samples.
double Percentile(std::vector<int64_t> samples, double q);

// One table line per code: count, requests/s over `seconds`, percentiles.
std::string FormatTable(const std::string& title, const LatencyStats& stats, double seconds);

}  // namespace quorin
