/*
 * Creates what installation leaves on a POSIX machine: the settings and admin settings
 * directories, two commented default files written only when absent, and the log folders.
 * CreateDefaultSettings makes both directories, then the files, and only when run as root hands
 * the admin folder and the idle time-out file to the admin group. CheckOnlyRootCanReplace walks
 * from the executable up to "/", checking owner and write bits at each step. EnsureServiceAccount
 * runs systemd-sysusers in a child process when the account or either group is missing. Creation
 * failures carry the errno and "Unable to create <path> - <reason>".
 */
#include "install_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "diag_log.h"
#include "idle_timeout.h"
#include "log_names.h"
#include "paths.h"
#include "seat_capacity.h"

// The commented settings files, as the package installs them.
#include "default_settings.h"

namespace quorin {

namespace {
std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  // A slash at index 0 or no slash gives "/": "/etc" gives "/", "a/b" gives "a", and "name" gives
  // "/".
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

Status CannotCreate(const std::string& path, int code) {
  return Status::Error(code, "Unable to create " + path + " - " + std::strerror(code));
}

// Creates `file` with `text` unless it exists already.
Status CreateIfMissing(const std::string& file, const std::string& text) {
  // O_EXCL makes existence check and creation one step; EEXIST counts as success, so an
  // administrator's file is never overwritten.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? Status::Ok() : CannotCreate(file, errno);
  // A short write counts as failure; errno is saved before close can change it.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok) return Status::Ok();
  // A partly written file is removed, since a later run would otherwise keep it as if complete.
  unlink(file.c_str());
  return CannotCreate(file, e);
}

// mkdir -p; ok when the directory exists afterwards.
Status MakeDirectories(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? Status::Ok() : CannotCreate(dir, ENOTDIR);
  std::string parent = DirectoryOf(dir);
  // Recursion stops at "/", whose parent is itself.
  if (parent != dir) {
    Status status = MakeDirectories(parent);
    if (!status.ok()) return status;
  }
  // EEXIST is accepted for a directory created by someone else between the stat and the mkdir.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return CannotCreate(dir, errno);
  return Status::Ok();
}
}  // namespace

Status CreateDefaultSettings() {
  std::string dir = GetSettingsDir();
  std::string adminDir = GetAdminSettingsDir();
  Status status = MakeDirectories(dir);
  if (status.ok()) status = MakeDirectories(adminDir);
  if (status.ok()) status = CreateIfMissing(GetIdleTimeoutFile(), kDefaultSecurityConf);
  if (status.ok()) status = CreateIfMissing(GetSeatConfigFile(), kDefaultSeatwardenConf);
  if (!status.ok()) return status;
  // Administrators in the group may set the idle time-out (the file is
  // replaced through a new file in its folder, so the folder too); the seat
  // capacity is root's alone.
  if (geteuid() == 0 && adminDir != dir) {
    if (const struct group* g = getgrnam(kAdminGroup)) {
      // chmod runs only after chown succeeds; 02775 sets the setgid bit so files made in the
      // folder get the group. Failures here are ignored and the result stays Ok.
      if (chown(adminDir.c_str(), 0, g->gr_gid) == 0) chmod(adminDir.c_str(), 02775);
      std::string file = GetIdleTimeoutFile();
      if (chown(file.c_str(), 0, g->gr_gid) == 0) chmod(file.c_str(), 0664);
    }
  }
  return Status::Ok();
}

Status CheckOnlyRootCanReplace(const std::string& executable) {
  if (executable.empty() || executable[0] != '/')
    return Status::Error(EINVAL, "the program's path \"" + executable + "\" is not absolute");
  std::string path = executable;
  for (;;) {
    struct stat st {};
    // lstat checks a symbolic link itself rather than its target, and the write-bit tests skip
    // links. For "/usr/bin/q" the loop checks "/usr/bin/q", "/usr/bin", "/usr", then "/".
    if (lstat(path.c_str(), &st) != 0) return Status::FromErrno(errno, path);
    const char* why = nullptr;
    if (st.st_uid != 0)
      why = "is owned by a user other than root";
    else if ((st.st_mode & S_IWOTH) && !S_ISLNK(st.st_mode))
      why = "is writable by every user";
    else if ((st.st_mode & S_IWGRP) && st.st_gid != 0 && !S_ISLNK(st.st_mode))
      why = "is writable by a group other than root";
    if (why) return Status::Error(EPERM, path + " " + why);
    if (path == "/") return Status::Ok();
    auto slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

Status EnsureServiceAccount() {
  if (getpwnam(kServiceAccount) != nullptr && getgrnam(kServiceAccount) != nullptr &&
      getgrnam(kAdminGroup) != nullptr)
    return Status::Ok();
  // The same lines the package installs in sysusers.d.
  std::string line = std::string("u ") + kServiceAccount + " - \"" + kServiceAccountGecos +
                     "\" /var/lib/quorin";
  std::string adminLine = std::string("g ") + kAdminGroup + " -";
  // Buffered stdio output is flushed so the child cannot write it a second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return Status::FromErrno(errno, "fork");
  if (pid == 0) {
    execlp("systemd-sysusers", "systemd-sysusers", "--inline", line.c_str(), adminLine.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // waitpid is retried only when a signal interrupted it.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status::Ok();
  return Status::Error(ENOENT, WIFEXITED(status) && WEXITSTATUS(status) == 127
                                   ? "systemd-sysusers was not found"
                                   : "systemd-sysusers could not create it");
}

Status CreateLogFolders() {
  for (const std::string& dir : {GetLogFolder(false), DirectoryOf(GetDiagLogPath())}) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    Status status = MakeDirectories(d);
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

}  // namespace quorin
