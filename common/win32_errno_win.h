// The errno value that stands for a Win32 error code, so that the Windows
// file layer reports failures in the same codes as the Linux one (ENOENT for
// a missing file, EEXIST for a name that is taken, and so on).
#pragma once

#include <windows.h>

namespace quorin {

int ErrnoFromWin32(DWORD error);

// ErrnoFromWin32(GetLastError()), also stored in errno.
int LastErrno();

}  // namespace quorin
