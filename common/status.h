// Status: the outcome of an operation that can fail. Either ok, or a code
// (an errno value, or EINVAL for input that is refused) with a message that
// says, in a line a support engineer can act on, what failed and why.
//
//   Status s = WriteFileAtomically(path, bytes);
//   if (!s.ok()) WriteLog(s.message());
//
// Small and copyable; returned by value.
#pragma once

#include <string>
#include <utility>

namespace quorin {

class Status {
 public:
  Status() = default;  // ok

  static Status Ok() { return Status(); }
  // A failure with `code` (never 0: a 0 is taken as EIO) and `message`.
  static Status Error(int code, std::string message);
  // A failure from errno value `err`: "<what>: <the system's text for err>".
  static Status FromErrno(int err, const std::string& what);

  bool ok() const { return code_ == 0; }
  // As ok(), so that `if (!Save())` and `a && b` read as for a boolean.
  explicit operator bool() const { return ok(); }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}

  int code_ = 0;
  std::string message_;
};

}  // namespace quorin
