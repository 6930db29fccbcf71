// Resident memory of a process, as /proc/<pid>/status reports it.
#pragma once

#include <sys/types.h>

namespace quorin {

// VmRSS in KiB; -1 when it cannot be read. `pid` 0 means this process.
long ResidentKiB(pid_t pid);

}  // namespace quorin
