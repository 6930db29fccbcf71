// The inbound rule for the seat port that SeatWarden adds on every start.
// With firewalld it defines a firewalld service named after ours that opens
// TCP 41583 and enables it, permanently and at once; else with ufw it allows
// the port with the rule name as comment; else it only leaves a diagnostic
// line. The tools are found on $PATH, and their results are not looked at:
// the server starts either way.
#pragma once

#include <ostream>
#include <string>
#include <vector>

enum class FirewallTool { None, Firewalld, Ufw };

struct FirewallStep {
  std::vector<std::string> argv;
  // Run only when the first step succeeded (it created the firewalld service,
  // which the running firewall learns of by a reload).
  bool afterNewService = false;
};

// firewall-cmd when found on $PATH, else ufw, else none.
FirewallTool FindFirewallTool();

// The commands that add the rule named `ruleName` for TCP `port`.
std::vector<FirewallStep> PlanFirewallSteps(FirewallTool tool, const std::string& ruleName,
                                            unsigned short port);

// Prints "netsh : " and the commands, runs them (their output goes to the
// console), waits for each.
void AddFirewallRule(std::ostream& out);
