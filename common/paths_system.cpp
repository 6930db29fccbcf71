// Where the program and its settings are on Linux.
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quorin {

std::string GetExecutablePath() {
  std::vector<char> buf(4096);
  // readlink writes no NUL, so its length n bounds the copy; on failure n is -1 and errno is left
  // as readlink set it.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

// The slash is kept: "/usr/bin/tool" gives "/usr/bin/"; an empty path gives "".
std::string GetExecutableDir() {
  std::string p = GetExecutablePath();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return {};
  return p.substr(0, slash + 1);
}

std::string GetSettingsDir() {
  const char* env = std::getenv("QUORIN_CONFIG_DIR");
  // An empty variable counts as unset; trailing slashes are then stripped down to a lone "/", so
  // "/etc/quorin//" becomes "/etc/quorin".
  std::string dir = (env && *env) ? env : QUORIN_DEFAULT_CONFIG_DIR;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string GetAdminSettingsDir() {
  const char* env = std::getenv("QUORIN_CONFIG_DIR");
  std::string dir = (env && *env) ? env : QUORIN_DEFAULT_ADMIN_DIR;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Recurses to the parent before mkdir, so folders are made top down: for "/a/b/c" it checks c,
// then b, then a, and creates a, b and c in that order. Recursion stops at the root or at a
// relative first part.
Status CreateFolderPath(const std::string& dir, mode_t mode) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::Ok();
    return Status::FromErrno(ENOTDIR, "Cannot create the folder " + path);
  }
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (Status above = CreateFolderPath(path.substr(0, slash), mode); !above.ok()) return above;
  }
  // EEXIST is accepted because the folder may appear between the stat and the mkdir.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    return Status::FromErrno(errno, "Cannot create the folder " + path);
  return Status::Ok();
}

}  // namespace quorin
