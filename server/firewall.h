// The inbound rule for the seat port, ensured before every start of the
// service by a privileged step of its own ("SeatWarden --ensure-firewall"),
// so that the serving process needs no privilege. When firewalld runs it
// defines (unless the package shipped it) a firewalld service named after
// ours that opens TCP 41583 and enables it, permanently and at once; else,
// when ufw is active, it allows the port with the rule name as comment; else
// it only says so (never in the diagnostic log). The tools are found on $PATH, and the
// results of the steps are not looked at: the server starts either way.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorin {

enum class FirewallTool { None, Firewalld, Ufw };

struct FirewallStep {
  std::vector<std::string> argv;
  // Run only when the first step succeeded (it created the firewalld service,
  // which the running firewall learns of by a reload).
  bool afterNewService = false;
};

// firewalld when it runs, else ufw when it is active, else none.
FirewallTool FindFirewallTool();

// The commands that add the rule named `ruleName` for TCP `port`.
std::vector<FirewallStep> PlanFirewallSteps(FirewallTool tool, const std::string& ruleName,
                                            unsigned short port);

// Prints "netsh : " and the commands, runs them (their output goes to the
// console), waits for each.
void AddFirewallRule(std::ostream& out);

}  // namespace quorin
