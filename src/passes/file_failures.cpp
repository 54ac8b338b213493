/*
 * Counts the failed creates, opens and deletes of one measurement, keeping the first errno and
 * publishing the running total to the progress thread through live, and turns the counts into
 * warning text. Each warnings stream holds its own count of failed-measurement lines in an iword
 * slot, and optionally a vector in a pword slot that keeps each line. recordFailedMeasurements
 * must be called before the warnings it should keep.
 */
#include "passes/file_failures.h"

#include <cerrno>
#include <cstring>

#include "format/results_format.h"

namespace quelvaric {

void FileFailures::note(std::int64_t& counter) noexcept {
  // Only the first failure's errno is kept, so later failures never overwrite it.
  if (firstError == 0) {
    firstError = errno;
    if (live != nullptr) live->firstError.store(firstError, std::memory_order_relaxed);
  }
  ++counter;
  // The sum after the increment, so the progress lines see every failure counted so far.
  if (live != nullptr) live->failed.set(creates + opens + deletes);
}

std::string FileFailures::describe(std::int64_t attempts) const {
  std::string text;
  auto add = [&](std::int64_t failed, const char* operation) {
    // An operation that never failed adds nothing, so with creates 3, deletes 3 and attempts 10
    // the text is "3 of 10 creates failed, 3 of 10 deletes failed", and it is empty when nothing
    // failed.
    if (failed == 0) return;
    if (!text.empty()) text += ", ";
    text +=
        std::to_string(failed) + " of " + std::to_string(attempts) + " " + operation + " failed";
  };
  add(creates, "creates");
  add(opens, "opens");
  add(deletes, "deletes");
  return text;
}

namespace {

// The stream's own slot for the count (std::ios_base::iword).
int failureCountSlot() {
  // The static local takes one index for the whole program, so every stream uses the same slot.
  static const int slot = std::ios_base::xalloc();
  return slot;
}

// The stream's own slot for where its warnings are kept (std::ios_base::pword).
int recordSlot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}

}  // namespace

void recordFailedMeasurements(std::ios_base& warnings, std::vector<std::string>* into) {
  // A null into stops the recording for this stream.
  warnings.pword(recordSlot()) = into;
}

long failedMeasurementsWarned(std::ios_base& warnings) {
  return warnings.iword(failureCountSlot());
}

void warnFailedMeasurement(std::ostream& warnings, std::string_view measurement,
                           std::string_view file, int error, std::string_view detail) {
  // Counted whether or not the line is also recorded.
  ++warnings.iword(failureCountSlot());
  std::string line = kWarningLead;
  line.append(measurement).append(": ").append(file).append(": ");
  // An error of 0 means no errno applies, and then no system message is added.
  if (error != 0) line.append(std::strerror(error)).append(" ");
  line.append("(").append(detail).append(")").append(kFailedFiguresEnd).append("\n");
  if (auto* into = static_cast<std::vector<std::string>*>(warnings.pword(recordSlot()))) {
    // The kept copy drops kWarningLead at the front and the newline at the end.
    into->push_back(
        line.substr(std::strlen(kWarningLead), line.size() - std::strlen(kWarningLead) - 1));
  }
  // One write, so that lines of processes sharing a terminal do not mix.
  warnings << line << std::flush;
}

void warnIfAnyFailed(std::ostream& warnings, std::string_view measurement, std::string_view file,
                     const FileFailures& failures, std::int64_t attempts) {
  if (!failures.any()) return;
  warnFailedMeasurement(warnings, measurement, file, failures.firstError,
                        failures.describe(attempts));
}

}  // namespace quelvaric
