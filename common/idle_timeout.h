// The idle-time-out setting that the seat server hands to workstations on
// keep-alive. Stored in the machine settings file security.conf in the
// administrators' settings folder (GetAdminSettingsDir) as "IdleTimeout=N"
// and "EnableTimeout=N"; on Windows as the REG_DWORD values "IdleTimeout"
// and "EnableTimeout" of HKEY_USERS\.DEFAULT\Software\security
// (idle_timeout_win.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "durable_file.h"
#include "status.h"

namespace quorin {

// Path of the settings file holding the two values (on Windows, the
// registry key's name).
std::string GetIdleTimeoutFile();

// What changes whenever the stored values may have changed: the settings
// file's stamp (the empty stamp while it is missing). False where the store
// has no such stamp (the Windows registry): a reader then reads afresh.
bool GetIdleTimeoutStamp(FileStamp& stamp);

// Effective value: IdleTimeout (default 60) when EnableTimeout (default 1) is
// not 0, else -1. `minutes`, when given, receives the stored IdleTimeout.
int32_t ReadIdleTimeout(uint32_t* minutes = nullptr);

// Stores both values into the existing settings file; a failure (the file
// missing, for it is never created here, or not writable) is returned as
// WriteSettingValues reports it.
Status WriteIdleTimeout(uint32_t minutes, uint32_t enabled);

}  // namespace quorin
