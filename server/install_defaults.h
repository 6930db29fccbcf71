// What -install leaves on the machine besides the unit: the settings
// directory with its two files, and the folders the logs go to. Existing
// files are never touched, so a reinstall keeps the administrator's values.
#pragma once

#include <string>

// security.conf with the idle time-out on at 60 minutes (the Watch can only
// change an existing file) and seatwarden.conf with the default seat count.
// On failure `path` and `code` (errno) tell which step failed.
bool CreateDefaultSettings(std::string& path, int& code);

// The daily XML log folder and the directory of the diagnostic log.
bool CreateLogFolders(std::string& path, int& code);

// mkdir -p; true when the directory exists afterwards.
bool MakeDirectories(const std::string& dir, int& code);
