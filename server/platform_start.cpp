// The entry point's Linux ways: nothing to do at every start, the checks of
// -install, and systemd as the place the service reports to.
#include "platform_start.h"

#include "install_defaults.h"
#include "seat_service.h"
#include "unit_file.h"

namespace quorin {

void OnProgramStart(std::ostream&) {}

// -install refuses a program that a user other than root could replace, since
// the system would run it at every boot, and refuses while a package's unit
// exists, which its own would hide; it also creates the service account.
bool CheckInstallable(const std::string& executable, std::ostream& out) {
  std::string packaged = FindPackagedUnit(kServiceName);
  if (!packaged.empty()) {
    out << "Unable to install " << kDisplayName << " - the package installed the unit "
        << packaged << ", which a unit of " << GetUnitPath(kServiceName)
        << " would hide from every later upgrade. Use \"systemctl enable --now "
        << GetUnitName(kServiceName) << "\" instead.\n"
        << std::flush;
    return false;
  }
  Status safe = executable.empty() ? Status::Ok() : CheckOnlyRootCanReplace(executable);
  if (!safe.ok()) {
    out << "Unable to install " << kDisplayName << " - " << safe.message()
        << ", so a user other than root could replace the program that the system "
           "runs at every boot. Install it where only root can write (for example "
           "from the Debian package, into /usr/sbin).\n"
        << std::flush;
    return false;
  }
  Status account = EnsureServiceAccount();
  if (!account.ok()) {
    out << "Unable to install " << kDisplayName << " - the account \"" << kServiceAccount
        << "\" is missing and " << account.message() << ".\n"
        << std::flush;
    return false;
  }
  return true;
}

std::unique_ptr<StatusReporter> CreatePlatformStatusReporter() {
  return std::make_unique<SystemdStatusReporter>();
}

}  // namespace quorin
