#pragma once

// What each system's files give the shared writer of standard error
// (writeStandardErrorWithin): a bounded wait for room. Nothing outside
// src/platform includes this header.

#include <cstddef>

namespace quelvaric::platform {

// Waits at most milliseconds for standard error to take a write of up to
// kStandardErrorPiece bytes without blocking; true where the system cannot
// tell.
bool standardErrorTakesWithin(int milliseconds);
constexpr std::size_t kStandardErrorPiece = 512;

}  // namespace quelvaric::platform
