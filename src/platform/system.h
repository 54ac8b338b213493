#pragma once

// What each system's files (posix/, windows/) give the platform layer's
// shared code. Nothing outside src/platform includes this header.

#include <cstddef>
#include <ctime>
#include <string>

#include "platform/status.h"

namespace quelvaric::platform {

// The working directory in memory of malloc's, or nullptr.
char* allocatedWorkingDirectory();
void convertToLocalTime(const std::time_t& time, std::tm& local);
// The path the system reports for the file open on descriptor, not yet
// checked to lead to it; empty where the system cannot tell.
std::string reportedPathOf(int descriptor);

// Waits at most milliseconds for standard error to take a write of up to
// kStandardErrorPiece bytes without blocking; true where the system cannot
// tell.
bool standardErrorTakesWithin(int milliseconds);
constexpr std::size_t kStandardErrorPiece = 512;

// What exitAfter writes when its time is up, and the status it ends with:
// set before the timer starts, read by the system's timer callback.
struct PendingExit {
  const char* text;
  std::size_t length;
  int status;
};
extern PendingExit pendingExit;

// Output files of quelvaric-report.
struct OutputTarget;
// Opens an output that is written through. A FIFO or socket without a
// reader fails at once instead of waiting for one.
Status openWriteThrough(const std::string& path, int& descriptor);
// Gives the file at path the permissions mode.
Status changeMode(const std::string& path, int mode);
// Opens path to be read to its end; never waits for a FIFO's writer.
int openForReading(const std::string& path);
// Standard input in binary mode, where the system has another.
void readStandardInputAsBytes();

}  // namespace quelvaric::platform
