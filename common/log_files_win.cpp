// PosixLogFiles over the Win32 file API: the same operations and the same
// errno codes as on Linux, on descriptors of the C runtime that wrap
// CreateFile handles (durable_file_win.cpp opens them). A rename replaces
// its target and is written through; the access of a replaced file comes
// from its folder, as Windows inherits it.
#include "log_files.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "win32_errno_win.h"

namespace quorin {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Where a positional read or write of a synchronous handle starts.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

DWORD Chunk(size_t left) { return static_cast<DWORD>(std::min<size_t>(left, 1u << 30)); }

}  // namespace

Status PosixLogFiles::Close(int fd) {
  if (_close(fd) != 0) return Status::FromErrno(errno, "Cannot close a log file");
  return Status::Ok();
}

Status PosixLogFiles::Stamp(int fd, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(HandleOf(fd), &info))
    return LastWin32Failure("Cannot inspect a log file");
  const uint64_t written =
      (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime;  // 100 ns units
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                    info.nFileSizeLow);
  stamp.mtimeSec = static_cast<int64_t>(written / 10000000u);
  stamp.mtimeNsec = static_cast<int64_t>(written % 10000000u) * 100;
  return Status::Ok();
}

// Exactly `size` bytes at `at`; the end of the file first is a failure (EIO).
Status PosixLogFiles::ReadAt(int fd, std::string& data, size_t size, off_t at) {
  HANDLE h = HandleOf(fd);
  data.resize(size);
  size_t done = 0;
  while (done < size) {
    OVERLAPPED where = At(static_cast<uint64_t>(at) + done);
    DWORD got = 0;
    const bool read = ReadFile(h, data.data() + done, Chunk(size - done), &got, &where);
    if (!read || got == 0) {
      const std::string what = "Cannot read " + std::to_string(size) + " bytes at " +
                               std::to_string(at) + " of a log file";
      if (!read && GetLastError() != ERROR_HANDLE_EOF) return LastWin32Failure(what);
      return Status::FromErrno(EIO, what);
    }
    done += got;
  }
  return Status::Ok();
}

// All of `data` at `at`.
Status PosixLogFiles::WriteAt(int fd, const char* data, size_t size, off_t at) {
  HANDLE h = HandleOf(fd);
  size_t done = 0;
  while (done < size) {
    OVERLAPPED where = At(static_cast<uint64_t>(at) + done);
    DWORD written = 0;
    if (!WriteFile(h, data + done, Chunk(size - done), &written, &where))
      return LastWin32Failure("Cannot write " + std::to_string(size) + " bytes at " +
                                                std::to_string(at) + " of a log file");
    done += written;
  }
  return Status::Ok();
}

Status PosixLogFiles::Truncate(int fd, off_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end))
    return LastWin32Failure("Cannot cut a log file short");
  return Status::Ok();
}

Status PosixLogFiles::Sync(int fd) {
  HANDLE h = HandleOf(fd);
  if (FlushFileBuffers(h)) return Status::Ok();
  // Windows flushes only through a handle that may write; one opened for
  // reading is opened again for writing, which flushes the same file.
  if (GetLastError() == ERROR_ACCESS_DENIED) {
    HANDLE writable = ReOpenFile(h, GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (writable != INVALID_HANDLE_VALUE) {
      const bool flushed = FlushFileBuffers(writable);
      const DWORD error = GetLastError();
      CloseHandle(writable);
      if (flushed) return Status::Ok();
      SetLastError(error);
    }
  }
  return LastWin32Failure("Cannot flush a log file");
}

Status PosixLogFiles::MatchAccess(int, int) { return Status::Ok(); }

bool PosixLogFiles::Exists(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

Status PosixLogFiles::Remove(const std::string& path) {
  if (!DeleteFileA(path.c_str())) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      return Win32Failure("Cannot remove " + path, error);
  }
  return Status::Ok();
}

Status PosixLogFiles::Rename(const std::string& from, const std::string& to) {
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return LastWin32Failure("Cannot rename " + from + " to " + to);
  return Status::Ok();
}

Status PosixLogFiles::ListFolder(const std::string& folder, std::vector<std::string>& names) {
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    names.clear();
    if (error == ERROR_FILE_NOT_FOUND) return Status::Ok();  // an empty folder
    return Win32Failure("Cannot list " + folder, error);
  }
  names.clear();
  do {
    std::string name(found.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return Status::Ok();
}

}  // namespace quorin
