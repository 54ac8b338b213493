#pragma once

// The exit that exitAfter arms: set before its timer starts, read by the
// system's timer callback, which may run in a signal handler and so takes
// it from a plain global. Nothing outside src/platform includes this header.

#include <cstddef>

namespace quelvaric::platform {

// What the callback writes when the time is up, and the status it ends with.
struct PendingExit {
  const char* text;
  std::size_t length;
  int status;
};
extern PendingExit pendingExit;

}  // namespace quelvaric::platform
