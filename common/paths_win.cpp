// Where the program and its settings are on Windows: everything lives
// beside the executable unless a variable says otherwise.
#include "paths.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "win32_errno_win.h"

namespace quorin {

namespace {

// Trailing separators are dropped only while more than three characters remain, so "C:\" keeps its
// root and "C:\app\" becomes "C:\app".
std::string FromEnvironmentOr(const char* name, const std::string& fallback) {
  const char* env = std::getenv(name);
  std::string dir = (env && *env) ? env : fallback;
  while (dir.size() > 3 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

// Drops the one separator that GetExecutableDir keeps; an empty result stays empty.
std::string ExecutableFolder() {
  std::string dir = GetExecutableDir();
  if (!dir.empty()) dir.pop_back();
  return dir;
}

}  // namespace

std::string GetExecutablePath() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    // A result equal to the buffer size means the path was cut, so the buffer doubles from
    // MAX_PATH (260, 520, 1040, and so on) and gives up with ENAMETOOLONG once it has reached
    // 32768.
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // errno tells why the path is unknown, as on Linux.
    if (n == 0) {
      LastErrno();
      return {};
    }
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768) {
      errno = ENAMETOOLONG;
      return {};
    }
    buf.resize(buf.size() * 2);
  }
}

std::string GetExecutableDir() {
  std::string p = GetExecutablePath();
  auto slash = p.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  return p.substr(0, slash + 1);
}

// Both settings folders resolve alike here: the variable, else the executable's own folder.
std::string GetSettingsDir() { return FromEnvironmentOr("QUORIN_CONFIG_DIR", ExecutableFolder()); }

std::string GetAdminSettingsDir() {
  return FromEnvironmentOr("QUORIN_CONFIG_DIR", ExecutableFolder());
}

// The mode is ignored; CreateDirectoryA gets default security.
Status CreateFolderPath(const std::string& dir, mode_t) {
  std::string path = dir;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Status::Ok();
    return Status::FromErrno(ENOTDIR, "Cannot create the folder " + path);
  }
  auto slash = path.find_last_of("\\/");
  // "C:" and "\\server\share" are not made here.
  if (slash != std::string::npos && slash > 2) {
    // Recursion stops when the last separator lies within the first three characters, so for
    // "C:\a" only "C:\a" itself is created.
    if (Status above = CreateFolderPath(path.substr(0, slash), 0); !above.ok()) return above;
  }
  // ERROR_ALREADY_EXISTS is accepted because the folder may appear after the attribute check;
  // other failures are mapped by LastWin32Failure.
  if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return LastWin32Failure("Cannot create the folder " + path);
  return Status::Ok();
}

}  // namespace quorin
