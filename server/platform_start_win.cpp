// The entry point's Windows ways: the firewall rule at every start, no
// further checks of -install (the Service Control Manager needs an
// administrator to register a service), and the Service Control Manager as
// the place the service reports to.
#include "platform_start.h"

#include "firewall.h"
#include "scm_status_reporter_win.h"

namespace quorin {

void OnProgramStart(std::ostream& out) { AddFirewallRule(out); }

bool CheckInstallable(const std::string&, std::ostream&) { return true; }

std::unique_ptr<StatusReporter> CreatePlatformStatusReporter() {
  return std::make_unique<ScmStatusReporter>();
}

}  // namespace quorin
