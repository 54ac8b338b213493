#pragma once

#include <string>

namespace quelvaric {

// Whether a call succeeded and, when it did not, why: made where the call
// fails, from what was being done and, for a system call, the system's
// error number. Both programs report failures through it.
class Status {
 public:
  Status() = default;  // success

  // "<context>: <the system's message for error>".
  static Status systemError(const std::string& context, int error);
  // A failure that no system error describes.
  static Status failure(std::string message);

  bool ok() const { return !failed_; }
  // The system's error number; 0 when none was given.
  int error() const { return error_; }
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  int error_ = 0;
  std::string message_;
};

}  // namespace quelvaric
