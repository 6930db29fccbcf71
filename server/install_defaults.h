// What -install leaves on the machine besides the unit: the settings
// directory with its two files, and the folders the logs go to. Existing
// files are never touched, so a reinstall keeps the administrator's values.
#pragma once

#include <string>

#include "status.h"

// security.conf with the idle time-out on at 60 minutes (the Watch can only
// change an existing file) and seatwarden.conf with the default seat count.
// A failure carries the errno value and "Unable to create <path> - <reason>".
Status CreateDefaultSettings();

// The daily XML log folder and the directory of the diagnostic log; failures
// as above.
Status CreateLogFolders();

