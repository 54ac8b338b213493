/*
 * Turns a pass's open result and stream flags into at most one failed-measurement warning.
 */
#include "single/file_work.h"

namespace quelvaric {

void warnIfPassFailed(std::ostream& warnings, const char* measurement, const char* file,
                      bool opened, int openError, const std::ios& stream) {
  if (!opened) {
    // Checked in this order: open failure, then bad with the current errno, then fail alone as a
    // short file, so call this right after the pass.
    warnFailedMeasurement(warnings, measurement, file, openError, "the file could not be opened");
  } else if (stream.bad()) {
    warnFailedMeasurement(warnings, measurement, file, errno, "a transfer failed");
  } else if (stream.fail()) {
    warnFailedMeasurement(warnings, measurement, file, 0,
                          "the file ended before the pass was complete");
  }
}

}  // namespace quelvaric
