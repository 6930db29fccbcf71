// The idle-time-out setting that the seat server hands to workstations on
// keep-alive. Stored in the machine settings file security.conf in the
// administrators' settings folder (GetAdminSettingsDir) as "IdleTimeout=N"
// and "EnableTimeout=N".
#pragma once

#include <cstdint>
#include <string>

#include "status.h"

namespace quorin {

// Path of the settings file holding the two values.
std::string GetIdleTimeoutFile();

// Effective value: IdleTimeout (default 60) when EnableTimeout (default 1) is
// not 0, else -1. `minutes`, when given, receives the stored IdleTimeout.
int32_t ReadIdleTimeout(uint32_t* minutes = nullptr);

// Stores both values into the existing settings file; a failure (the file
// missing, for it is never created here, or not writable) is returned as
// WriteSettingValues reports it.
Status WriteIdleTimeout(uint32_t minutes, uint32_t enabled);

}  // namespace quorin
