#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "progress/progress.h"

namespace quelvaric {

// Failed file operations of one measurement. Counting happens inside the
// timed stretch, so recording a failure reads errno and nothing else; the
// progress thread sees the count and the first error through live.
struct FileFailures {
  explicit FileFailures(ProgressFailures* live = nullptr) : live(live) {}

  ProgressFailures* live;
  std::int64_t creates = 0;
  std::int64_t opens = 0;
  std::int64_t deletes = 0;
  int firstError = 0;

  void note(std::int64_t& counter) noexcept;
  bool any() const { return creates + opens + deletes > 0; }
  // For example "131072 of 131072 creates failed, 131072 of 131072 deletes failed".
  std::string describe(std::int64_t attempts) const;
};

// One line on the warnings channel, for a measurement whose file operations
// failed: its figures then do not describe work that was done.
void warnFailedMeasurement(std::ostream& warnings, std::string_view measurement,
                           std::string_view file, int error, std::string_view detail);

// From now on, every failed measurement's line that warnFailedMeasurement
// writes on warnings is also kept in into, without its lead and line end
// (none are when into is null).
void recordFailedMeasurements(std::ios_base& warnings, std::vector<std::string>* into);

// How many failed measurements a warnings stream has been told of by
// warnFailedMeasurement: a run with any ends with a status that says so.
long failedMeasurementsWarned(std::ios_base& warnings);

// The same line for the failures counted over attempts iterations, if any.
void warnIfAnyFailed(std::ostream& warnings, std::string_view measurement, std::string_view file,
                     const FileFailures& failures, std::int64_t attempts);

}  // namespace quelvaric
