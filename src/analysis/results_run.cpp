/*
 * Holds the fixed description of each measurement and lists what a cut-short results file lacks.
 * describe returns one entry from a static table whose six entries must follow the order that
 * index() gives the Measurement values. missingSingleNode and missingClusterPhases walk
 * kMeasurements and collect each measurement the run does not hold.
 */
#include "analysis/results_run.h"

#include "format/results_format.h"

namespace quelvaric::analysis {

const MeasurementInfo& describe(Measurement measurement) {
  // Each RateUnit holds the unit as stored, the unit as shown and the factor between them. For
  // example, characters/s are shown in millions, so 2.5e6 characters/s appears as 2.5 M acc./s.
  static constexpr RateUnit kFiles = {"files/s", "files/s", 1.0};
  static constexpr RateUnit kCharacters = {"characters/s", "M acc./s", 1e6};
  static constexpr RateUnit kBytes = {"bytes/s", "MB/s", kMebibyte};
  static constexpr MeasurementInfo kInfo[kMeasurementCount] = {
      {"handling_lower", "Handling Lower", kFiles}, {"handling_higher", "Handling Higher", kFiles},
      {"low_write", "Low write", kCharacters},      {"low_read", "Low read", kCharacters},
      {"high_read", "High read", kBytes},           {"high_write", "High write", kBytes}};
  // The table has static storage, so the returned reference stays valid for the whole program.
  return kInfo[index(measurement)];
}

std::vector<Measurement> ResultsRun::missingSingleNode() const {
  std::vector<Measurement> missing;
  for (Measurement m : kMeasurements) {
    if (!hasSingleNode(m)) missing.push_back(m);
  }
  return missing;
}

std::vector<Measurement> ResultsRun::missingClusterPhases() const {
  std::vector<Measurement> missing;
  // A run of one process has no workers, so no cluster phase can be missing from it.
  if (processes <= 1) return missing;
  for (Measurement m : kMeasurements) {
    if (!hasClusterPhase(m)) missing.push_back(m);
  }
  return missing;
}

}  // namespace quelvaric::analysis
