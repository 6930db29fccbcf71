// The diagnostic log's file on Windows: "QuorinSeatWardenLog.txt" at the
// root of the system drive (%SystemDrive%), each line appended in one write
// to a file opened for appending only, so that the seat server and the
// console never interleave or lose lines; the version comes from the
// program's version resource.
#include "diag_log.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "paths.h"
#include "system_time.h"

namespace quorin {

namespace {
const char kLogName[] = "QuorinSeatWardenLog.txt";
}  // namespace

std::string GetDiagLogPath() {
  const char* drive = std::getenv("SystemDrive");
  std::string root = (drive && *drive) ? drive : "C:";
  if (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root + "\\" + kLogName;
}

void WriteLogUnrationed(const std::string& text) {
  int saved = errno;
  DWORD savedError = GetLastError();  // callers often log right after a failed call
  const std::string path = GetDiagLogPath();
  // Appending only: every write lands at the end, whoever else appends.
  // A reparse point (a link planted under the name) is opened as itself
  // and refused, never followed.
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file != INVALID_HANDLE_VALUE &&
      (!GetFileInformationByHandle(file, &info) ||
       (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
       info.nNumberOfLinks != 1)) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "%s\n", text.substr(0, kMaxLogText).c_str());
  } else {
    SystemTime st = GetLocalTime();
    std::string line = FormatLogLine(text, st.year, st.month, st.day, st.hour, st.minute, st.second);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  }
  SetLastError(savedError);
  errno = saved;
}

bool GetVersionText(const std::string& path, std::string& text) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed ||
      fixedSize < sizeof(VS_FIXEDFILEINFO))
    return false;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", static_cast<int>(HIWORD(fixed->dwFileVersionMS)),
                static_cast<int>(LOWORD(fixed->dwFileVersionMS)),
                static_cast<int>(HIWORD(fixed->dwFileVersionLS)),
                static_cast<int>(LOWORD(fixed->dwFileVersionLS)));
  text = buf;
  return true;
}

}  // namespace quorin
