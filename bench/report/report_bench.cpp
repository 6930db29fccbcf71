// Cost of a year's usage report against the cost of only loading and
// parsing the same session logs, measured in the same run.
//
// Writes 365 day files of 2000 sessions each (500 workstations, some
// refusals, some sessions that end after midnight and are logged the next
// day) into a temporary folder, then times, best of several rounds:
//   parse only   every file read and parsed into its document (CXMLSettings);
//   report       the whole year's report for all 500 addresses;
//   user list    every address of the logs, as "All Users" collects them;
// and the peak resident memory while the report runs. Parse only and report
// alternate, and their ratio is taken round by round (the median counts), so
// that other load on the machine falls on both alike. Aim: the report within
// 1.5 x the parse-only time and below 200 MB.
//
//   report_bench [days] [sessions-per-day] [addresses] [rounds]
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "durable_file.h"
#include "usage_report.h"
#include "xml_settings.h"

namespace quorin {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Processor time of this thread: what the work itself cost, whatever else
// the machine runs meanwhile.
double CpuSeconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string TimeText(const struct tm& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d:%d:%d:%d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday,
                t.tm_hour, t.tm_min);
  return buf;
}

// One year of logs starting 1 January 2025; returns the first and last moment.
void WriteYear(const std::string& folder, int days, int perDay, int addresses, std::time_t& from,
               std::time_t& to) {
  std::mt19937 rng(42);
  struct tm first {};
  first.tm_year = 125;
  first.tm_mon = 0;
  first.tm_mday = 1;
  first.tm_isdst = -1;
  from = mktime(&first);
  std::string carry;  // sessions of the day before that end after midnight
  std::string carryDay;
  for (int d = 0; d < days; ++d) {
    struct tm day = first;
    day.tm_mday += d;
    day.tm_isdst = -1;
    std::time_t midnight = mktime(&day);
    localtime_r(&midnight, &day);
    char dayName[64], fileDate[48];
    std::snprintf(dayName, sizeof dayName, "Log_%04d_%02d_%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    std::snprintf(fileDate, sizeof fileDate, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    std::string today, tomorrow;
    for (int i = 0; i < perDay; ++i) {
      int ws = static_cast<int>(rng() % addresses);
      std::time_t start = midnight + static_cast<std::time_t>(rng() % 86000);
      bool refused = rng() % 20 == 0;
      std::time_t end = refused ? start : start + 60 * static_cast<std::time_t>(5 + rng() % 240);
      struct tm s {}, e {};
      localtime_r(&start, &s);
      localtime_r(&end, &e);
      char entry[512];
      std::snprintf(entry, sizeof entry,
                    "<Session><IP>10.1.%d.%d</IP><USER>WS-%03d|user%03d</USER><STIME>%s</STIME>"
                    "<ETIME>%s</ETIME><Reason>%d</Reason></Session>",
                    ws / 250, ws % 250, ws, ws, TimeText(s).c_str(), TimeText(e).c_str(),
                    refused ? 3 : static_cast<int>(rng() % 3));
      (e.tm_mday != s.tm_mday ? tomorrow : today) += entry;
    }
    std::string xml = "<IPLog>";
    if (!carry.empty()) xml += "<" + carryDay + ">" + carry + "</" + carryDay + ">";
    xml += std::string("<") + dayName + ">" + today + "</" + dayName + "></IPLog>";
    std::ofstream(folder + "SeatWardenLog" + fileDate + ".xml", std::ios::binary) << xml;
    carry = tomorrow;
    carryDay = dayName;
    to = midnight + 86399;
  }
}

}  // namespace

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 365;
  const int perDay = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int addresses = argc > 3 ? std::atoi(argv[3]) : 500;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;

  // Freed memory stays with the process: otherwise whether the allocator
  // hands each file's document back to the kernel (and faults it in again)
  // depends on what was allocated before, and the parse-only figure swings
  // by a factor of ten between otherwise equal runs.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);

  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorin_report_bench_XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = tmpl + "/";
  std::time_t from = 0, to = 0;
  auto t0 = Clock::now();
  WriteYear(folder, days, perDay, addresses, from, to);
  auto t1 = Clock::now();
  const std::vector<std::string> logs = ListSessionLogs(folder);
  uintmax_t bytes = 0;
  for (const auto& p : logs) bytes += std::filesystem::file_size(p);
  std::printf("logs: %zu files, %.1f MB, %d sessions a day, %d addresses (written in %.1f s)\n", logs.size(),
              bytes / 1e6, perDay, addresses, Seconds(t0, t1));

  std::vector<std::string> users;
  auto u0 = Clock::now();
  CollectLogAddresses(folder, false, users);
  double userList = Seconds(u0, Clock::now());

  double readBest = 1e9, parseBest = 1e9, reportBest = 1e9;
  double parseWall = 1e9, reportWall = 1e9;
  std::vector<double> ratios;  // report / parse only of the same round
  long peakKiB = 0, baseKiB = 0;
  UsageReport report;
  for (int r = 0; r < rounds; ++r) {
    std::string text;
    auto q0 = Clock::now();
    for (const auto& path : logs) ReadWholeFile(path, text);
    readBest = std::min(readBest, Seconds(q0, Clock::now()));

    const double c0 = CpuSeconds();
    auto p0 = Clock::now();
    size_t parsed = 0;
    for (const auto& path : logs) {
      CXMLSettings xml;
      if (ReadWholeFile(path, text).ok() && xml.SetFileBytes(path, text)) ++parsed;
    }
    auto p1 = Clock::now();
    const double parse = CpuSeconds() - c0;
    parseWall = std::min(parseWall, Seconds(p0, p1));
    parseBest = std::min(parseBest, parse);
    if (parsed != logs.size()) std::fprintf(stderr, "only %zu files parsed\n", parsed);

    ResetPeak();
    baseKiB = StatusKiB("VmRSS:");
    const double c1 = CpuSeconds();
    auto r0 = Clock::now();
    ComputeUsageReport(folder, users, from, to, report);
    auto r1 = Clock::now();
    const double took = CpuSeconds() - c1;
    reportWall = std::min(reportWall, Seconds(r0, r1));
    reportBest = std::min(reportBest, took);
    ratios.push_back(took / parse);
    peakKiB = std::max(peakKiB, StatusKiB("VmHWM:"));
  }
  std::printf("rows %zu, attempts %lld, failures %lld\n", report.rows.size(),
              static_cast<long long>(report.totalAttempts), static_cast<long long>(report.totalFailures));
  std::sort(ratios.begin(), ratios.end());
  const double ratio = ratios[ratios.size() / 2];
  std::printf("read only:  %.3f s\n", readBest);
  std::printf("parse only: %.3f s processor time, %.3f s elapsed (best rounds)\n", parseBest, parseWall);
  std::printf("report:     %.3f s processor time, %.3f s elapsed (best rounds)\n", reportBest, reportWall);
  std::printf("report / parse only, median of %zu rounds: %.2f (lowest %.2f, highest %.2f; aim 1.5)\n",
              ratios.size(), ratio, ratios.front(), ratios.back());
  std::printf("user list:  %.3f s\n", userList);
  std::printf("peak memory during the report: %.1f MB (resident before it: %.1f MB; aim 200)\n", peakKiB / 1024.0,
              baseKiB / 1024.0);
  std::filesystem::remove_all(tmpl);
  const bool met = ratio <= 1.5 && peakKiB < 200 * 1024;
  std::printf("%s\n", met ? "aims met" : "AIMS NOT MET");
  return met ? 0 : 1;
}
