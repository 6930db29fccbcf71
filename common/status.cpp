/*
 * Builds failure statuses, turning a zero code into EIO so that a failure never reads as ok.
 */
#include "status.h"

#include <cerrno>
#include <cstring>

namespace quorin {

Status Status::Error(int code, std::string message) {
  return Status(code == 0 ? EIO : code, std::move(message));
}

Status Status::FromErrno(int err, const std::string& what) {
  return Error(err, what + ": " + std::strerror(err == 0 ? EIO : err));
}

}  // namespace quorin
