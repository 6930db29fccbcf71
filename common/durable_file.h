// Whole-file reads and crash-safe whole-file writes for the daily logs.
//
// WriteFileAtomically never leaves a half-written file under the final name:
// the bytes go to "<path>.tmp" in the same folder, are flushed to the disk,
// and the temporary file is renamed over the old one (then the folder itself
// is flushed so that the rename survives a power loss). Readers see either
// the old file or the new one.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "status.h"

namespace quorin {

// What identifies one version of a file: a change by anybody else alters at
// least one of these.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;

  bool operator==(const FileStamp&) const = default;
};

// Reads the whole file. The status's code tells why it could not be opened
// or read (ENOENT for a missing file). Only a regular file is read, never
// through a symbolic link (ELOOP) and never a FIFO or device (EINVAL), which
// could hang or never end; at most the size the file had when opened, and
// nothing over kMaxWholeFileBytes (EFBIG).
constexpr size_t kMaxWholeFileBytes = size_t{256} << 20;
Status ReadWholeFile(const std::string& path, std::string& bytes);

// The refusal of a file of `size` bytes, over kMaxWholeFileBytes, to be read
// whole (EFBIG), worded the same on every platform.
inline Status TooLargeToReadWhole(const std::string& path, size_t size) {
  return Status::Error(EFBIG, path + " holds " + std::to_string(size) + " bytes, more than the " +
                                  std::to_string(kMaxWholeFileBytes >> 20) + " MiB read whole");
}

// open(2) with O_NOFOLLOW and O_NONBLOCK added, then fstat: anything but a
// regular file, and a file opened for writing that has more than one name
// (a hard link), is closed again and refused with EINVAL. Ok with the open
// descriptor in `fd`; else "Cannot open <path>: <reason>" and `fd` -1. What
// every log and settings file is opened with.
Status OpenRegularFile(const std::string& path, int flags, int& fd, mode_t mode = 0);

// Replaces `path` with `bytes` as described above; the temporary file is
// always made afresh (O_EXCL), so a name planted there is removed, never
// written through. On failure the old file is
// untouched and the status names the step and the system's reason. `stamp`,
// when given, receives the stamp of the new file; `mode` is the new file's
// permission bits.
Status WriteFileAtomically(const std::string& path, const std::string& bytes,
                         FileStamp* stamp = nullptr, mode_t mode = 0644);

// Flushes the folder that holds `path`, so that a name made or removed in it
// survives a power loss. Failures only weaken durability and are ignored.
void SyncParentFolder(const std::string& path);

// Gives the current file at `path` a second name beside it,
// "<path>.unreadable-YYYYMMDD-hhmmss" (with "-N" added when taken), so that a
// following WriteFileAtomically cannot destroy it. The name is chosen so that
// the console's "*.xml" searches never list it. A folder, symbolic link,
// FIFO or device under the name is renamed aside as it is (never followed or
// opened). Fails for a name that is gone (ENOENT), and when neither a link
// nor a rename could be made.
Status KeepFileAside(const std::string& path, std::string& asidePath);

// Removes a name made by KeepFileAside when the file it guards was kept after all.
void DropAsideName(const std::string& asidePath);

struct SystemTime;
// The `n`-th name KeepFileAside tries for `path` at the local time `when`:
// "<path>.unreadable-YYYYMMDD-hhmmss", with "-<n>" added after the first.
std::string AsideName(const std::string& path, const SystemTime& when, int n);
// The name a name made by AsideName keeps aside.
std::string AsideOriginal(const std::string& asidePath);

}  // namespace quorin
