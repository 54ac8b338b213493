#pragma once

// The statistics of a cluster phase that the tool shows and compares, each
// described once. show's table of phases and its JSON, the comparison's
// rows and their JSON and CSV, and the legends of text, Markdown and HTML
// walk this table; a new statistic is a row here (and its computation in
// PhaseStatistics).

#include <array>
#include <cstddef>
#include <string>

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
  // What it is, after its heading in the legends: "improv. = total / the
  // single node's rate, as printed".
  const char* legend;
  double (*value)(const PhaseStatistics& statistics, Measurement phase);
};

inline constexpr std::array<PhaseStatisticTraits, 7> kPhaseStatistics = {{
    {"workers", "workers", "workers", 8, false, true, false, false, false, false,
     "the workers that measured the phase (n+k! counts k whose measurement failed)",
     [](const PhaseStatistics& s, Measurement) { return static_cast<double>(s.workers); }},
    {"total", "total", "total", 12, true, false, false, true, true, false,
     "the sum of the workers' rates, as the run printed it, in the single node's unit",
     [](const PhaseStatistics& s, Measurement m) {
       return traitsOf(m).isThroughput() ? s.totalMegabytes : s.total;
     }},
    {"improvement", "improvement", "improv.", 10, false, false, true, true, true, true,
     "total / the single node's rate, as printed",
     [](const PhaseStatistics& s, Measurement) { return s.improvement; }},
    {"average", "average", "average", 12, true, false, false, true, true, false,
     "total / workers, as printed",
     [](const PhaseStatistics& s, Measurement) { return s.average; }},
    {"efficiency", "efficiency", "effic.", 8, false, false, true, true, false, true,
     "the mean of the workers whose measurement did not fail / the single node's rate",
     [](const PhaseStatistics& s, Measurement) { return s.efficiency; }},
    {"coefficient_of_variation", "CV", "CV", 7, false, false, true, false, false, false,
     "standard deviation / mean of those workers' rates",
     [](const PhaseStatistics& s, Measurement) { return s.coefficientOfVariation; }},
    {"jain_fairness", "Jain", "Jain", 7, false, false, true, false, false, false,
     "Jain's fairness index of those rates, 1 when all workers are equal",
     [](const PhaseStatistics& s, Measurement) { return s.fairness; }},
}};

// Whether a run's value of the statistic takes in a failed measurement: a
// failed worker's figure, or a failed single-node rate it divides by.
inline bool takesFailure(const PhaseStatisticTraits& statistic, const ResultsRun& run,
                         const PhaseStatistics& statistics, Measurement phase) {
  return (statistic.takesFailed && statistics.failedWorkers > 0) ||
         (statistic.usesSingleNode && run.singleNodeFailed(phase));
}

// "workers = ...; total = ...": every statistic, its heading and legend,
// for the legends of text and Markdown.
inline std::string statisticsLegend() {
  std::string legend;
  for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
    if (!legend.empty()) legend += "; ";
    legend += std::string(statistic.heading) + " = " + statistic.legend;
  }
  return legend;
}

}  // namespace quelvaric::tool
