/*
 * Turns an errno value into the text std::strerror gives for it.
 */
#include "error_text.h"

#include <cstring>

namespace quorin {

std::string ErrorCodeText(int code) { return std::strerror(code); }

}  // namespace quorin
