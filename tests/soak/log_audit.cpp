/*
 * Finds the session and usage day logs in a folder and loads each one through CXMLSettings. It
 * gathers their sessions, usage client counts and Licences values into one LogAudit. ByAddress and
 * DiffTallies then turn sessions into per-address reason counts and report where two such tallies
 * disagree. Names are visited in sorted order, so entries pile up in date order within each kind.
 */
#include "log_audit.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "log_names.h"
#include "xml_settings.h"

namespace quorin {

std::map<std::string, std::map<int, int>> LogAudit::ByAddress() const {
  std::map<std::string, std::map<int, int>> out;
  for (const Session& s : sessions) ++out[s.address][s.reason];
  return out;
}

namespace {

// The length test alone fixes eight characters between the prefix and ".xml": a two-character
// prefix needs a 14-character name. The all_of then requires those eight to be digits.
bool IsDayLog(const std::string& name, const std::string& prefix) {
  // Exactly prefix + eight digits + ".xml": names kept aside do not count.
  if (name.size() != prefix.size() + 12 || name.rfind(prefix, 0) != 0) return false;
  if (name.substr(name.size() - 4) != ".xml") return false;
  return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end() - 4,
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

LogAudit AuditLogs(const std::string& logDir) {
  LogAudit audit;
  std::set<std::string> names;  // sorted: date order within each kind
  for (const auto& e : std::filesystem::directory_iterator(logDir))
    names.insert(e.path().filename().string());
  for (const std::string& name : names) {
    bool session = IsDayLog(name, kSessionLogPrefix);
    bool usage = IsDayLog(name, kUsageLogPrefix);
    // Names of neither kind are skipped and not counted in files.
    if (!session && !usage) continue;
    ++audit.files;
    std::string path = logDir + "/" + name;
    CXMLSettings xml;
    // A refused file still counts in files but adds no entries.
    if (!xml.SetFile(path)) {
      audit.unreadable.push_back(name);
      continue;
    }
    // A repaired file is still read for whatever it holds.
    if (xml.GetLoadState() == CXMLSettings::LoadState::Repaired) audit.repaired.push_back(name);
    std::vector<std::string> days;
    xml.GetNodeNames(days);
    for (const std::string& day : days) {
      if (session) {
        xml.ReadSessions(day, audit.sessions);
      } else if (day != "Licences") {
        std::vector<Usage> samples;
        xml.ReadUsage(day, samples);
        for (const Usage& u : samples) audit.clients.push_back(u.clients);
      }
    }
    std::string licences;
    // A usage file without a Licences value adds nothing, so licences can hold fewer entries than
    // there are usage files.
    if (usage && xml.GetValue("", "Licences", licences, " "))
      audit.licences.push_back(std::atoi(licences.c_str()));
  }
  return audit;
}

// Takes the union of addresses and of reasons from both sides, so a reason missing on one side
// counts as 0. Expected {a:{0:2}} against an empty actual gives "a reason 0: expected 2, logged
// 0".
std::string DiffTallies(const std::map<std::string, std::map<int, int>>& expected,
                        const std::map<std::string, std::map<int, int>>& actual) {
  std::string out;
  std::set<std::string> addresses;
  for (const auto& kv : expected) addresses.insert(kv.first);
  for (const auto& kv : actual) addresses.insert(kv.first);
  for (const std::string& a : addresses) {
    std::set<int> reasons;
    auto e = expected.find(a);
    auto g = actual.find(a);
    if (e != expected.end())
      for (const auto& kv : e->second) reasons.insert(kv.first);
    if (g != actual.end())
      for (const auto& kv : g->second) reasons.insert(kv.first);
    for (int r : reasons) {
      int want = e == expected.end() || !e->second.count(r) ? 0 : e->second.at(r);
      int got = g == actual.end() || !g->second.count(r) ? 0 : g->second.at(r);
      if (want != got)
        out += a + " reason " + std::to_string(r) + ": expected " + std::to_string(want) +
               ", logged " + std::to_string(got) + "\n";
    }
  }
  return out;
}

}  // namespace quorin
