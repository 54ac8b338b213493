#include "passes/file_work.h"

#include "format/results_format.h"

namespace quelvaric {

void clearNameForMeasurement(std::ostream& warnings, const char* name) {
  const platform::SpecialEntry entry = platform::removeSpecialEntry(name);
  if (entry.kind.empty()) return;
  const char* const outcome =
      entry.removed ? " stood under this name; it was removed so that the run writes a file of its "
                      "own there\n"
                    : " stands under this name and was left alone; the measurements that open it "
                      "may fail or measure what it refers to\n";
  warnings << std::string(kWarningLead) + name + ": a " + entry.kind + outcome << std::flush;
}

void warnIfPassFailed(std::ostream& warnings, const char* measurement, const char* file,
                      const OpenOutcome& open, const std::ios& stream, int transferError) {
  if (!open.opened) {
    warnFailedMeasurement(warnings, measurement, file, open.error, "the file could not be opened");
  } else if (stream.bad()) {
    warnFailedMeasurement(warnings, measurement, file, transferError, "a transfer failed");
  } else if (stream.fail()) {
    warnFailedMeasurement(warnings, measurement, file, 0,
                          "the file ended before the pass was complete");
  }
}

void warnIfNothingWritten(std::ostream& warnings, const char* measurement, const char* file,
                          const OpenOutcome& open, std::int64_t size) {
  if (!open.opened || size > 0) return;
  warnFailedMeasurement(warnings, measurement, file, 0,
                        "nothing was written: the block read before it brought no data");
}

}  // namespace quelvaric
