// The system's own text for an error code that the platform's calls report:
// an errno value on Linux (strerror); a Win32 or Windows Sockets error code
// on Windows (FormatMessage, in the system's language), whose numbers
// strerror does not know. The text has no line end; an unknown code gives
// "Unknown error <code>".
#pragma once

#include <string>

namespace quorin {

std::string ErrorCodeText(int code);

}  // namespace quorin
