// Fuzzes the usage report's reading of a session log: the report reads the
// bytes itself when they are in the server's own form and through the
// document reader otherwise; either way the same bytes must give the rows,
// totals, file counts and user lists that the document reader's records give
// (every address found, in other letter case, with a blank added and cut to
// a prefix, asked for).
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "usage_report.h"

namespace quorin {

namespace {

std::string g_folder;
std::time_t g_from = 0, g_to = 0;

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

}  // namespace quorin

using namespace quorin;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz_report_XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_folder = tmpl + "/";
  // Diagnostic lines of failed loads stay in the scratch folder.
  setenv("SystemDrive", tmpl.c_str(), 1);
  // The log below is dated 2024-01-15; sessions of any time near it count.
  g_from = LocalTime("2000-01-01 00:00");
  g_to = LocalTime("2099-12-31 23:59:59");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(g_folder + "SeatWardenLog20240115.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<std::string> all, failed, wantAll, wantFailed;
  Require(CollectLogAddresses(g_folder, false, all) == ReportStatus::Ok);
  Require(CollectLogAddresses(g_folder, true, failed) == ReportStatus::Ok);
  std::vector<std::string> users = all;
  for (const std::string& address : all) {
    std::string upper = address, lower = address;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    users.insert(users.end(), {upper, lower, address + " ", address.substr(0, address.size() / 2)});
  }
  users.emplace_back();
  UsageReport got;
  Require(ComputeUsageReport(g_folder, users, g_from, g_to, got) == ReportStatus::Ok);
  const UsageReport want = DocumentReport(g_folder, users, g_from, g_to, &wantAll, &wantFailed);
  Require(all == wantAll);
  Require(failed == wantFailed);
  Require(DescribeReport(got) == DescribeReport(want));
  return 0;
}
