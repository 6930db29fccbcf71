// What the fault runs share: workstation sessions with known outcomes, and
// comparisons of what the logs held before a fault with what they hold after.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "log_audit.h"

namespace quorin {

// Acquires and releases workstations 10.<group>.0.<first..first+n-1> one
// after the other; each one that was answered adds one closed session
// (reason 0) to `ended`. False at the first request that gets no reply or a
// wrong one.
bool RunSessions(int group, int first, int n, std::map<std::string, std::map<int, int>>& ended);

// Every logged session as one comparable key.
using SessionKey = std::tuple<std::string, int, std::string, long, long>;
std::map<SessionKey, int> SessionKeys(const LogAudit& audit);

// Keys of `before` missing from `after` (with their shortfall), as text.
std::string Missing(const std::map<SessionKey, int>& before, const std::map<SessionKey, int>& after);

// `expected` tallies that `audit` does not reach (more is fine).
std::string Shortfall(const std::map<std::string, std::map<int, int>>& expected,
                      const LogAudit& audit);

// Mounts a tmpfs of `bytes` over `path`; false when not permitted (not root
// in a mount namespace of its own).
bool MountSmallTmpfs(const std::string& path, long bytes);
bool RemountReadOnly(const std::string& path, bool readOnly, long bytes);
void Unmount(const std::string& path);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Today's session or usage log path in `logDir`.
std::string TodaysLog(const std::string& logDir, bool usage);

}  // namespace quorin
