/*
 * Builds failed Status values. systemError goes through failure, which sets the failed flag and
 * the message, then records the error number; its message is the context followed by strerror's
 * text.
 */
#include "platform/status.h"

#include <cstring>
#include <utility>

namespace quelvaric {

Status Status::systemError(const std::string& context, int error) {
  Status status = failure(context + ": " + std::strerror(error));
  status.error_ = error;
  return status;
}

Status Status::failure(std::string message) {
  Status status;
  status.failed_ = true;
  status.message_ = std::move(message);
  return status;
}

}  // namespace quelvaric
