/*
 * Maps Win32 error codes to errno values and builds Status failures whose code is that errno value
 * and whose message carries the system's text for the original Win32 code. ErrorCodeText asks
 * FormatMessageA for that text, trims its line ending, and falls back to a numbered message when
 * the system has none.
 */
#include "win32_errno_win.h"

#include <cerrno>
#include <string>

#include "error_text.h"

namespace quorin {

int ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    // These codes and any unlisted one fall through to EIO, so every input yields a non-zero errno
    // value.
    case ERROR_HANDLE_EOF:
    case ERROR_CRC:
    default:
      return EIO;
  }
}

int LastErrno() {
  int err = ErrnoFromWin32(GetLastError());
  errno = err;
  return err;
}

Status Win32Failure(const std::string& what, DWORD error) {
  const int err = ErrnoFromWin32(error);
  errno = err;
  // The message is built from the Win32 code rather than the mapped errno value, so the reason
  // stays specific even when many codes share EIO.
  return Status::Error(err, what + ": " + ErrorCodeText(static_cast<int>(error)));
}

Status LastWin32Failure(const std::string& what) { return Win32Failure(what, GetLastError()); }

std::string ErrorCodeText(int code) {
  const DWORD error = static_cast<DWORD>(code);
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : std::string();
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the text, so LocalFree releases it.
  if (text) LocalFree(text);
  // Trailing CR, LF and spaces are stripped so the text can sit inside one log line.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "Unknown error " + std::to_string(error);
  return message;
}

}  // namespace quorin
