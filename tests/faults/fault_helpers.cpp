/*
 * Helpers for the fault tests. RunSessions sends an 'I' request and then a 'D' request through Ask
 * for each address and tallies each answered pair. SessionKeys and Missing compare the sessions
 * found by two log audits. Shortfall compares that tally with an audit's counts per address. The
 * mount helpers give a size-limited tmpfs that tests can fill or make read-only. ReadFile,
 * WriteFile and TodaysLog reach the day files under the server's own names.
 */
#include "fault_helpers.h"

#include <sys/mount.h>

#include <fstream>

#include "log_names.h"
#include "seat_server_child.h"
#include "system_time.h"

namespace quorin {

bool RunSessions(int group, int first, int n, std::map<std::string, std::map<int, int>>& ended) {
  for (int i = first; i < first + n; ++i) {
    std::string a = "10." + std::to_string(group) + ".0." + std::to_string(i), text;
    if (!Ask('I', a + ";ws" + std::to_string(i) + "|fault", text) || text == "-1" || text.empty())
      return false;
    if (!Ask('D', a, text) || text.empty()) return false;
    // Each pair is counted under reason 0, which is what Shortfall then expects to find logged.
    ++ended[a][0];
  }
  return true;
}

std::map<SessionKey, int> SessionKeys(const LogAudit& audit) {
  std::map<SessionKey, int> keys;
  for (const Session& s : audit.sessions)
    ++keys[{s.address, s.reason, s.user, static_cast<long>(s.start), static_cast<long>(s.end)}];
  return keys;
}

std::string Missing(const std::map<SessionKey, int>& before,
                    const std::map<SessionKey, int>& after) {
  std::string out;
  for (const auto& [key, n] : before) {
    auto it = after.find(key);
    int have = it == after.end() ? 0 : it->second;
    // Only keys that have fewer sessions in after are reported; extra sessions in after are
    // ignored.
    if (have < n) out += std::get<0>(key) + " reason " + std::to_string(std::get<1>(key)) + "\n";
  }
  return out;
}

std::string Shortfall(const std::map<std::string, std::map<int, int>>& expected,
                      const LogAudit& audit) {
  auto got = audit.ByAddress();
  std::string out;
  for (const auto& [address, reasons] : expected) {
    for (const auto& [reason, n] : reasons) {
      // Both count checks come before indexing, so an address or reason the audit lacks counts as
      // 0 logged.
      int have = got.count(address) && got[address].count(reason) ? got[address][reason] : 0;
      if (have < n)
        out += address + " reason " + std::to_string(reason) + ": " + std::to_string(n) +
               " answered, " + std::to_string(have) + " logged\n";
    }
  }
  return out;
}

bool MountSmallTmpfs(const std::string& path, long bytes) {
  std::string opts = "size=" + std::to_string(bytes);
  // The tmpfs is capped at bytes; mounting needs privilege, and any failure returns false.
  return mount("seatwarden-faults", path.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

bool RemountReadOnly(const std::string& path, bool readOnly, long bytes) {
  std::string opts = "size=" + std::to_string(bytes);
  // MS_REMOUNT changes the flags of the existing mount, so calling again with readOnly false makes
  // it writable again.
  unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
  return mount("seatwarden-faults", path.c_str(), "tmpfs", flags, opts.c_str()) == 0;
}

// MNT_DETACH detaches the mount even while files on it are still open.
void Unmount(const std::string& path) { umount2(path.c_str(), MNT_DETACH); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TodaysLog(const std::string& logDir, bool usage) {
  // The date is taken from the local time at the moment of the call.
  return logDir + "/" + (usage ? kUsageLogPrefix : kSessionLogPrefix) +
         GetDateText(GetLocalTime()) + ".xml";
}

}  // namespace quorin
