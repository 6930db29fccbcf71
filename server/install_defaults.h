// What -install leaves on the machine besides the unit: the settings
// directory with its two files, and the folders the logs go to. Existing
// files are never touched, so a reinstall keeps the administrator's values.
#pragma once

#include <string>

#include "status.h"

namespace quorin {

// The account and group the service runs as; members of the group may read
// the logs.
inline constexpr char kServiceAccount[] = "quorin";
inline constexpr char kServiceAccountGecos[] = "Quorin Network Licence Server";
// The administrators' group: its members set the idle time-out and (through
// the package's polkit rule) start, stop and restart the service.
inline constexpr char kAdminGroup[] = "quorin-admin";

// security.conf with the idle time-out on at 60 minutes (the Watch can only
// change an existing file) and seatwarden.conf with the default seat count,
// both commented as the package installs them. Run as root, the folder of
// security.conf and the file are given to the group "quorin-admin" (when it
// exists) and made writable by it; seatwarden.conf and its folder stay
// root's alone. A failure carries the errno value and
// "Unable to create <path> - <reason>".
Status CreateDefaultSettings();

// The daily XML log folder and the directory of the diagnostic log; failures
// as above.
Status CreateLogFolders();


// Ok when no user but root can replace `executable`: the file and every
// folder above it are owned by root and writable by nobody else. Else the
// message names the first file or folder at fault. The service manager runs
// the program at every boot, so -install refuses anything less.
Status CheckOnlyRootCanReplace(const std::string& executable);

// Creates the system account and group "quorin" and the group
// "quorin-admin" through systemd-sysusers when any is missing; the message
// says why that failed.
Status EnsureServiceAccount();

}  // namespace quorin
