// Files opened, set aside and dropped over the Win32 file API. Files are
// opened with CreateFile (sharing reading, writing and deletion, so that a
// file the console reads can still be replaced) and handed to the C
// runtime as descriptors; a reparse point under a name (a symbolic link or
// junction planted there) is opened as itself and refused, never followed.
#include "durable_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "log_files.h"
#include "system_time.h"
#include "win32_errno_win.h"

namespace quorin {

namespace {

bool Information(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
}

}  // namespace

// NTFS journals its names: a rename made with MOVEFILE_WRITE_THROUGH is on
// the disk when it returns, and a folder cannot be flushed by itself.
void SyncParentFolder(const std::string&) {}

Status OpenRegularFile(const std::string& path, int flags, int& fd, mode_t) {
  fd = -1;
  const int access = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  const bool writes = access != O_RDONLY;
  DWORD desired = GENERIC_READ;
  if (access == O_WRONLY) desired = GENERIC_WRITE;
  if (access == O_RDWR) desired = GENERIC_READ | GENERIC_WRITE;
  if (flags & O_APPEND) desired = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) && (flags & O_EXCL))
    disposition = CREATE_NEW;
  else if ((flags & O_CREAT) && (flags & O_TRUNC))
    disposition = CREATE_ALWAYS;
  else if (flags & O_CREAT)
    disposition = OPEN_ALWAYS;
  else if (flags & O_TRUNC)
    disposition = TRUNCATE_EXISTING;
  HANDLE h = CreateFileA(path.c_str(), desired,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastWin32Failure("Cannot open " + path);
  BY_HANDLE_FILE_INFORMATION info{};
  // A file written in place has this one name: a second hard link may be
  // someone else's file planted under it.
  if (!Information(h, info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      (writes && info.nNumberOfLinks != 1)) {
    CloseHandle(h);
    return Status::FromErrno(EINVAL, "Cannot open " + path);
  }
  int crtFlags = _O_BINARY | _O_NOINHERIT;
  if (access == O_RDONLY) crtFlags |= _O_RDONLY;
  if (flags & O_APPEND) crtFlags |= _O_APPEND;
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crtFlags);
  if (fd < 0) {
    CloseHandle(h);
    return Status::FromErrno(EMFILE, "Cannot open " + path);
  }
  return Status::Ok();
}

Status KeepFileAside(const std::string& path, std::string& asidePath) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return LastWin32Failure("Cannot find " + path);
  // Folders and reparse points are renamed as they are (a rename follows
  // nothing): a second hard link is only for regular files, whose name must
  // stay until they are replaced.
  const bool regular =
      !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  const SystemTime now = GetLocalTime();
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = AsideName(path, now, n);
    if (regular && CreateHardLinkA(candidate.c_str(), path.c_str(), nullptr)) {
      asidePath = candidate;
      return Status::Ok();
    }
    DWORD error = regular ? GetLastError() : ERROR_NOT_SUPPORTED;
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    if (!MoveFileExA(path.c_str(), candidate.c_str(), MOVEFILE_WRITE_THROUGH))
      return LastWin32Failure("Cannot rename " + path + " to " + candidate);
    asidePath = candidate;
    return Status::Ok();
  }
  return Status::Error(EEXIST, "Every name to keep " + path + " aside under is taken");
}

void DropAsideName(const std::string& asidePath) {
  // Only valid for a link: after a fallback rename the original name is gone
  // and the aside file is the only copy.
  const std::string original = AsideOriginal(asidePath);
  PosixLogFiles files;
  int a = -1, b = -1;
  FileStamp sa, sb;
  bool same = files.Open(asidePath, O_RDONLY, 0, a).ok() && files.Open(original, O_RDONLY, 0, b).ok() &&
              files.Stamp(a, sa).ok() && files.Stamp(b, sb).ok() && sa.inode == sb.inode &&
              sa.device == sb.device;
  if (a >= 0) _close(a);
  if (b >= 0) _close(b);
  if (same) DeleteFileA(asidePath.c_str());
}

}  // namespace quorin
