// Win32 error codes in the terms the shared code uses: the errno value that
// stands for one, so that the Windows file layer reports failures in the
// same codes as the Linux one (ENOENT for a missing file, EEXIST for a name
// that is taken, and so on), and a Status that keeps that errno value as
// its code and the system's own text for the Win32 code as its reason.
#pragma once

#include <windows.h>

#include <string>

#include "status.h"

namespace quorin {

int ErrnoFromWin32(DWORD error);

// ErrnoFromWin32(GetLastError()), also stored in errno.
int LastErrno();

// "<what>: <the system's text for `error`>" with ErrnoFromWin32(error) as
// its code (also stored in errno).
Status Win32Failure(const std::string& what, DWORD error);
// The same for the calling thread's last error.
Status LastWin32Failure(const std::string& what);

}  // namespace quorin
