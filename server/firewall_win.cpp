// The firewall rule on Windows: an inbound rule that allows the program
// itself, named after the service, through the Windows firewall's command
// (netsh advfirewall), run at every start of the program. The rule is
// added only when no rule of that name exists yet, so that the starts of a
// year do not leave a year's worth of identical rules. The results are not
// looked at: the server starts either way.
#include "firewall.h"

#include <windows.h>

#include <vector>

#include "paths.h"
#include "seat_service.h"

namespace quorin {

namespace {

// Runs `command` (netsh and its arguments) and waits for it; its exit code,
// or -1 when it could not be run.
long RunAndWait(const std::string& command) {
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return -1;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

}  // namespace

void AddFirewallRule(std::ostream& out) {
  out << "netsh : " << std::flush;
  const std::string program = GetExecutablePath();
  const std::string show =
      std::string("netsh advfirewall firewall show rule name=\"") + kServiceName + "\"";
  if (RunAndWait(show) == 0) {
    out << "the rule " << kServiceName << " exists.\n" << std::flush;
    return;
  }
  const std::string add = "netsh advfirewall firewall add rule dir=in action=allow enable=yes "
                          "program=\"" + program + "\" name=\"" + kServiceName + "\"";
  RunAndWait(add);
}

}  // namespace quorin
