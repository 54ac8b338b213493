#pragma once

// The statistics of a cluster phase that the tool shows and compares, each
// described once. show's table of phases, the comparison's rows and their
// JSON and CSV walk this table; a new statistic is a row here (and its
// computation in PhaseStatistics).

#include <array>
#include <cstddef>

#include "tool/statistics/phase_statistics.h"

namespace quelvaric::tool {

struct PhaseStatisticTraits {
  const char* key;      // in JSON and CSV: "total"
  const char* label;    // in a comparison's rows: "total", "CV"
  const char* heading;  // of show's column: "improv."
  std::size_t width;    // of that column
  bool inPhaseUnit;     // in files/s or MB/s as the phase counts; else a pure number
  bool count;           // a whole number
  bool ratioFigure;     // shown with three decimals
  bool compared;        // gets a verdict
  // Takes in the figures of failed workers, as the run printed it, so that
  // a failed measurement taints it.
  bool takesFailed;
  // Divides by the single-node rate, so that a failed single node taints it.
  bool usesSingleNode;
  double (*value)(const PhaseStatistics& statistics, Measurement phase);
};

inline constexpr std::array<PhaseStatisticTraits, 7> kPhaseStatistics = {{
    {"workers", "workers", "workers", 8, false, true, false, false, false, false,
     [](const PhaseStatistics& s, Measurement) { return static_cast<double>(s.workers); }},
    {"total", "total", "total", 12, true, false, false, true, true, false,
     [](const PhaseStatistics& s, Measurement m) {
       return traitsOf(m).isThroughput() ? s.totalMegabytes : s.total;
     }},
    {"improvement", "improvement", "improv.", 10, false, false, true, true, true, true,
     [](const PhaseStatistics& s, Measurement) { return s.improvement; }},
    {"average", "average", "average", 12, true, false, false, true, true, false,
     [](const PhaseStatistics& s, Measurement) { return s.average; }},
    {"efficiency", "efficiency", "effic.", 8, false, false, true, true, false, true,
     [](const PhaseStatistics& s, Measurement) { return s.efficiency; }},
    {"coefficient_of_variation", "CV", "CV", 7, false, false, true, false, false, false,
     [](const PhaseStatistics& s, Measurement) { return s.coefficientOfVariation; }},
    {"jain_fairness", "Jain", "Jain", 7, false, false, true, false, false, false,
     [](const PhaseStatistics& s, Measurement) { return s.fairness; }},
}};

// Whether a run's value of the statistic takes in a failed measurement: a
// failed worker's figure, or a failed single-node rate it divides by.
inline bool takesFailure(const PhaseStatisticTraits& statistic, const ResultsRun& run,
                         const PhaseStatistics& statistics, Measurement phase) {
  return (statistic.takesFailed && statistics.failedWorkers > 0) ||
         (statistic.usesSingleNode && run.singleNodeFailed(phase));
}

}  // namespace quelvaric::tool
