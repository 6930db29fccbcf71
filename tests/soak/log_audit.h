// Reads every daily log in a folder back with the console's reader
// (CXMLSettings), as an administrator's console would, and sums up what it
// holds: which files could not be read, every session by address and reason,
// and every usage sample in the order written.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "log_entries.h"

namespace quorin {

struct LogAudit {
  std::vector<std::string> unreadable;  // SetFile refused the file
  std::vector<std::string> repaired;    // read only up to a torn end
  std::vector<Session> sessions;        // files in date order, entries in file order
  std::vector<int> clients;             // usage samples, files in date order
  std::vector<int> licences;            // Licences of each usage file
  size_t files = 0;

  // address -> reason -> number of sessions logged.
  std::map<std::string, std::map<int, int>> ByAddress() const;
};

LogAudit AuditLogs(const std::string& logDir);

// "address reason count" lines where two tallies differ (empty when equal).
std::string DiffTallies(const std::map<std::string, std::map<int, int>>& expected,
                        const std::map<std::string, std::map<int, int>>& actual);

}  // namespace quorin
