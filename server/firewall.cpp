/*
 * Finds which Linux firewall tool is in use, plans the commands that open the seat port with it,
 * and runs them one by one without a shell. FindFirewallTool probes firewalld, then ufw, through
 * OnPath and RunCommand; PlanFirewallSteps turns the choice into argument lists; AddFirewallRule
 * prints each list, runs it and waits, skipping steps marked afterNewService when the first step
 * failed.
 */
#include "firewall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "send_request.h"

namespace quorin {

namespace {
// Looks in each colon-separated PATH entry for an executable regular file; an empty entry means
// the current directory, so "/usr/bin:" also checks "./tool", and an unset PATH checks only
// "./tool".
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

// Runs one command without a shell; true when it exited with 0. With
// `output`, its standard output is collected there instead of shown.
bool RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Flushed before fork so output still buffered in this process is not written a second time by
  // the child.
  std::fflush(nullptr);
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the command; only the copy put on its
  // standard output stays open there.
  if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    if (output) close(pipeFds[0]), close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    // Child: standard input reads nothing; with `output`, standard error is dropped as well.
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) dup2(devnull, 0);
    if (output) {
      dup2(pipeFds[1], 1);
      if (devnull >= 0) dup2(devnull, 2);
    }
    execvp(args[0], args.data());
    // 127 when the command cannot be started, which the exit check below turns into false.
    _exit(127);
  }
  if (output) {
    close(pipeFds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Reading goes on past 65536 bytes without keeping them, so the command never blocks on a
      // full pipe.
      if (output->size() < 65536) output->append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

FirewallTool FindFirewallTool() {
  std::string out;
  // The exit code alone decides here: 0 is taken as firewalld running, and the collected text is
  // not looked at.
  if (OnPath("firewall-cmd") && RunCommand({"firewall-cmd", "--state"}, &out))
    return FirewallTool::Firewalld;
  out.clear();
  if (OnPath("ufw") && RunCommand({"ufw", "status"}, &out) &&
      out.find("Status: active") != std::string::npos)
    return FirewallTool::Ufw;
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
    // Said on the console (the journal, for the service's start step) and not
    // in the diagnostic log: this step runs privileged, and never writes into
    // the folder that the unprivileged service owns.
    out << "no firewall is active (neither firewalld runs nor ufw is active); no rule added "
           "for TCP port "
        << kSeatPort << ".\n"
        << std::flush;
    return;
  }
  out << "\n";
  bool newService = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    // The reload runs only when step 0 created the service; every other step runs whatever the
    // earlier ones returned.
    if (steps[i].afterNewService && !newService) continue;
    for (const auto& word : steps[i].argv) out << word << ' ';
    out << '\n' << std::flush;
    bool ok = RunCommand(steps[i].argv);
    if (i == 0) newService = ok;
  }
}

}  // namespace quorin
