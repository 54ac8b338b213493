#pragma once

#include <string>

#include "progress/progress.h"

namespace quelvaric {

// Whose words a warning uses for a measurement: the coordinator's own test
// ("Lower file-handling test") or a worker's phase ("HandlingLower phase").
enum class MeasurementNames { SingleNode, WorkerPhase };

// The warning text of a stall that was named, for the end of the results
// file: "<measurement>: <file>: stalled: no answer from the file system for
// 25 s; its figures include that wait" while a measurement ran, or
// "stalled: no answer from the file system for 25 s between measurements,
// after <measurement>" outside them.
std::string stallWarningText(const StallRecord& stall, MeasurementNames names);

// The stall happened while a measurement ran, whose figures include it.
inline bool stallTouchesFigures(const StallRecord& stall) {
  return stall.activity == ProgressSnapshot::Activity::Measuring;
}

}  // namespace quelvaric
