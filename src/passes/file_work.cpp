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
  // Built into one string before the write, like the measurement warnings.
  warnings << std::string(kWarningLead) + name + ": a " + entry.kind + outcome << std::flush;
}

void warnIfPassFailed(std::ostream& warnings, const char* measurement, const char* file,
                      const OpenOutcome& open, const std::ios& stream, int transferError) {
  // The first match wins: a failed open, then a bad stream with its transfer errno, then a failed
  // but not bad stream, meaning the file ended early, which has no errno.
  if (!open.opened) {
    warnFailedMeasurement(warnings, measurement, file, open.error, "the file could not be opened");
  } else if (stream.bad()) {
    warnFailedMeasurement(warnings, measurement, file, transferError, "a transfer failed");
  } else if (stream.fail()) {
    warnFailedMeasurement(warnings, measurement, file, 0,
                          "the file ended before the pass was complete");
  }
}

ReadFileCheck checkBeforeRead(const char* name, const FileWriteStream& out) {
  ReadFileCheck check;
  // The file the write stream still holds open, against which the name is compared.
  check.written = out.file().identity();
  // Nothing under the name makes the open fail, which says so in its own
  // warning; a link, FIFO or device is removed before the pass, and says so.
  const platform::FileIdentity entry = platform::identityOfEntry(name);
  // Nothing is reported when the name leads to the written file, or holds nothing, a link, FIFO or
  // device, which the open or the clearing reports on its own.
  if (entry.sameFileAs(check.written) || !(entry.regular || entry.directory)) return check;
  // A directory has no size to tell (its end can lie at 2^63 - 1).
  check.another = entry.directory ? "a directory stands under this name"
                                  : "another file of " + std::to_string(entry.size) +
                                        " bytes stands under this name";
  check.another += check.written.exists ? " in place of the one the write pass left (" +
                                              std::to_string(check.written.size) + " bytes)"
                                        : ", where the write pass left no file";
  return check;
}

void warnIfReadPassFailed(std::ostream& warnings, const char* measurement, const char* file,
                          const OpenOutcome& open, const FileReadStream& in,
                          const ReadFileCheck& check) {
  // writtenLength is 0 when the write pass left no file.
  const std::string written = std::to_string(check.writtenLength());
  std::string detail;
  // A file found in place before the pass takes precedence over an overrun or a length mismatch
  // met during it; each counts only when the open succeeded. For example, foundLength 4096 against
  // 8192 written gives "has 4096 bytes, not the 8192".
  if (open.opened && !check.another.empty()) {
    detail = check.another;
  } else if (open.opened && check.overran) {
    detail = "the file under this name holds more than the " + written +
             " bytes the write pass left; the pass read no further";
  } else if (open.opened && check.foundLength >= 0) {
    detail = "the file under this name has " + std::to_string(check.foundLength) +
             " bytes, not the " + written + " the write pass left; nothing of it was read";
  }
  if (detail.empty()) {
    // No mismatch was found, so the ordinary open and stream checks decide.
    warnIfPassFailed(warnings, measurement, file, open, in);
  } else {
    warnFailedMeasurement(warnings, measurement, file, 0, detail);
  }
}

void warnIfNothingWritten(std::ostream& warnings, const char* measurement, const char* file,
                          const OpenOutcome& open, std::int64_t size) {
  // A failed open was already reported by the pass's own warning.
  if (!open.opened || size > 0) return;
  warnFailedMeasurement(warnings, measurement, file, 0,
                        "nothing was written: the block read before it brought no data");
}

}  // namespace quelvaric
