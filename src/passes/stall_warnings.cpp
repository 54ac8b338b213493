/*
 * Composes the one-line warning for a stall, a wait for a node or worker that gave no answer. A
 * stall that touches a measurement's figures is led by that measurement's name and file and ends
 * with kStalledFiguresEnd; any other says where outside the measurements it fell. MeasurementNames
 * picks single-node or worker-phase naming.
 */
#include "passes/stall_warnings.h"

#include "format/results_format.h"
#include "progress/progress_lines.h"

namespace quelvaric {
namespace {

const char* nameOf(Measurement measurement, MeasurementNames names) {
  const MeasurementTraits& traits = traitsOf(measurement);
  return names == MeasurementNames::SingleNode ? traits.singleNodeName : traits.workerPhaseName;
}

// Where a stall outside the measurements happened.
std::string whereOutside(const StallRecord& stall, MeasurementNames names) {
  // Collecting always happens in a worker phase, so the worker phase name is used whatever names
  // says.
  if (stall.collecting) {
    return std::string(" while taking the workers' results of the ") +
           traitsOf(stall.measurement).workerPhaseName;
  }
  // No measurement has run yet, so there is none to name.
  if (!stall.measured) return " before the first measurement";
  return std::string(" between measurements, after the ") + nameOf(stall.measurement, names);
}

}  // namespace

std::string stallWarningText(const StallRecord& stall, MeasurementNames names) {
  const std::string wait = std::string(kStalledLead) + "no answer from the " +
                           placeName(stall.place) + " for " + shownSeconds(stall.seconds);
  // Without touched figures, the wait text ends with where it happened instead of naming a file.
  if (!stallTouchesFigures(stall)) return wait + whereOutside(stall, names);
  return std::string(nameOf(stall.measurement, names)) + ": " + stall.file + ": " + wait +
         kStalledFiguresEnd;
}

}  // namespace quelvaric
