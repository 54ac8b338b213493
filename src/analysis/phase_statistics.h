#pragma once

// How one cluster phase's workers compare with each other and with the
// single node.

#include <optional>

#include "analysis/results_run.h"

namespace quelvaric::analysis {

// Workers whose measurement failed count in the total, improvement and
// average as the file printed them, and nowhere else.
struct PhaseStatistics {
  int workers = 0;
  int failedWorkers = 0;
  double total = 0;        // the sum of the workers' rates, as the file printed it
  double improvement = 0;  // total / single-node rate, as the file printed it
  double average = 0;      // total / workers, as the file printed it
  double efficiency = 0;   // the mean of the workers that did not fail / single-node rate
  // Population standard deviation of the rates of the workers that did not
  // fail over their mean.
  double coefficientOfVariation = 0;
  // Jain's index (sum of rates)^2 / (workers * sum of squared rates): 1 when
  // every worker is as fast as the others, 1/workers when one does all.
  double fairness = 0;
  const WorkerFigure* slowest = nullptr;  // the lowest rank among equals
  const WorkerFigure* fastest = nullptr;
};

// Empty while the phase's summary is not in the file. Undefined figures
// (a mean or every rate of 0) are NaN.
std::optional<PhaseStatistics> phaseStatistics(const ResultsRun& run, Measurement phase);

}  // namespace quelvaric::analysis
