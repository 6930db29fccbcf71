#include "firewall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "diag_log.h"
#include "send_request.h"

namespace {
bool OnPath(const char* tool) {
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string file = dir + "/" + tool;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Runs one command without a shell; true when it exited with 0.
bool RunCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

FirewallTool FindFirewallTool() {
  if (OnPath("firewall-cmd")) return FirewallTool::Firewalld;
  if (OnPath("ufw")) return FirewallTool::Ufw;
  return FirewallTool::None;
}

std::vector<FirewallStep> PlanFirewallSteps(FirewallTool tool, const std::string& ruleName,
                                            unsigned short port) {
  std::string portText = std::to_string(port);
  switch (tool) {
    case FirewallTool::Firewalld:
      return {
          {{"firewall-cmd", "--permanent", "--new-service=" + ruleName}},
          {{"firewall-cmd", "--permanent", "--service=" + ruleName,
            "--add-port=" + portText + "/tcp"}},
          {{"firewall-cmd", "--permanent", "--add-service=" + ruleName}},
          {{"firewall-cmd", "--reload"}, true},
          {{"firewall-cmd", "--add-service=" + ruleName}},
      };
    case FirewallTool::Ufw:
      return {{{"ufw", "allow", "proto", "tcp", "to", "any", "port", portText, "comment",
                ruleName}}};
    case FirewallTool::None:
      break;
  }
  return {};
}

void AddFirewallRule(std::ostream& out) {
  out << "netsh : ";
  std::vector<FirewallStep> steps = PlanFirewallSteps(FindFirewallTool(), kServiceName, kSeatPort);
  if (steps.empty()) {
    out << "no firewall tool found\n" << std::flush;
    WriteLog("Firewall: neither firewall-cmd nor ufw was found; no rule added for TCP port " +
             std::to_string(kSeatPort) + ".");
    return;
  }
  out << "\n";
  bool newService = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].afterNewService && !newService) continue;
    for (const auto& word : steps[i].argv) out << word << ' ';
    out << '\n' << std::flush;
    bool ok = RunCommand(steps[i].argv);
    if (i == 0) newService = ok;
  }
}
