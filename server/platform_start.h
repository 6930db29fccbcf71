// What SeatWarden's entry point does differently on each platform
// (platform_start.cpp on Linux, platform_start_win.cpp on Windows).
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "status_reporter.h"

namespace quorin {

// Runs at every start, before the command line's action: on Windows the
// firewall rule for the program (firewall.h), the service's own starts
// included; nothing on Linux, where a privileged step of the service
// manager ensures the rule.
void OnProgramStart(std::ostream& out);

// Whether -install may register `executable`; when not, `out` tells why.
bool CheckInstallable(const std::string& executable, std::ostream& out);

// Where the running service reports its state.
std::unique_ptr<StatusReporter> CreatePlatformStatusReporter();

}  // namespace quorin
