// The systemd unit that stands for SeatWarden's service registration: started
// at boot, ordered after the network is up, notifying its readiness and
// keeping a watchdog alive, restarted after a short delay when it ends with a
// failure or hangs. It runs as the unprivileged account "quorin" in a
// sandbox. The firewall rule is ensured before each start: by the units that
// the Debian package ships beside it (QuorinSeatWarden-firewalld.service and
// QuorinSeatWarden-ufw.service, small sandboxed steps of their own), else by
// a privileged step of the program.
// The Debian package ships the text written by the same code.
#pragma once

#include <string>

#include "service_manager.h"

namespace quorin {

// The option of the privileged step that ensures the firewall rule.
inline constexpr char kEnsureFirewallOption[] = "--ensure-firewall";

// The units of the Debian package that ensure the firewall rule: through
// firewalld as an unprivileged account, and through ufw as root.
inline constexpr char kFirewallUnitNames[] =
    "QuorinSeatWarden-firewalld.service QuorinSeatWarden-ufw.service";

// Seconds without a sign of life from the serving loop after which systemd
// ends the service (and starts it again).
inline constexpr int kWatchdogSeconds = 20;

// Directory of the unit files written by -install: $QUORIN_UNIT_DIR when set
// and not empty, else /etc/systemd/system. No trailing slash.
std::string GetUnitDir();

// The unit of that name that a package installed (in /lib/systemd/system or
// /usr/lib/systemd/system), or "" when there is none or $QUORIN_UNIT_DIR
// sets another unit directory. A unit written into /etc/systemd/system would
// hide it for good.
std::string FindPackagedUnit(const std::string& serviceName);

// "<name>.service".
std::string GetUnitName(const std::string& serviceName);

// Full path of the service's unit file in GetUnitDir().
std::string GetUnitPath(const std::string& serviceName);

// The executable path as one ExecStart word: quoted when it holds blanks,
// with '%' doubled so that systemd takes it literally. A '$' stays as it is:
// systemd expands no variables in the path it executes. False for a relative
// path or one holding control characters, quotes or backslashes, which
// systemd refuses to execute.
bool QuoteExecPath(const std::string& path, std::string& word);

// The unit file text; false when the executable path or the firewall units'
// names cannot be written.
bool FormatUnitFile(const ServiceRegistration& registration, std::string& text);

}  // namespace quorin
