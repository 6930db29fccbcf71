// Where the programs find themselves and their machine-wide settings.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "status.h"

namespace quorin {

// Full path of the running executable ("" when it cannot be determined, with
// errno saying why).
std::string GetExecutablePath();

// Directory of the running executable with a trailing '/', or "".
std::string GetExecutableDir();

// Settings directory of the machine: $QUORIN_CONFIG_DIR, else the folder fixed
// at build time (/etc/quorin for an installed system, run/etc in the checkout
// for a developer's build). No trailing slash.
std::string GetSettingsDir();

// Folder of the settings that the administrators' group may change (the idle
// time-out): $QUORIN_CONFIG_DIR, else the folder fixed at build time
// (/etc/quorin/admin for an installed system, run/etc in the checkout). The
// seat capacity in GetSettingsDir() is root's alone. No trailing slash.
std::string GetAdminSettingsDir();

// Creates `dir` and any missing folder above it with `mode` (less the umask).
// Ok when it exists as a folder afterwards; else the folder that could not be
// made and why (ENOTDIR when something else stands in its place).
Status CreateFolderPath(const std::string& dir, mode_t mode);

// Reads "key=value" from a small settings file. Blank lines and lines starting
// with '#' or ';' are skipped; surrounding blanks are trimmed; the key is
// matched without regard to case. False when the file or the key is missing.
bool ReadSettingValue(const std::string& file, const std::string& key, std::string& value);

// Replaces the value of "key" in an existing settings file, or appends the
// line when the key is missing; every other line is kept. The file is
// replaced atomically, keeping its permissions. On failure nothing is
// written and the status names the file: ENOENT when it does not exist (it is
// never created here), EINVAL when it is not a regular file, else the
// system's error of reading or replacing it.
Status WriteSettingValues(const std::string& file,
                        const std::initializer_list<std::pair<std::string, std::string>>& values);

// Parses a whole decimal number in [lo, hi]; false for anything else.
bool ParseWholeNumber(const std::string& text, long long lo, long long hi, long long& out);

}  // namespace quorin
