#pragma once

// How one cluster phase's workers compare with each other and with the
// single node.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tool/results/results_run.h"

namespace quelvaric::tool {

// How many of a phase's slowest workers are named.
constexpr std::size_t kSlowestShown = 5;

// The spread of rates: quartiles by linear interpolation between the
// sorted rates (the lower quartile of n rates lies at position (n-1)/4);
// NaN when there are none.
struct Quartiles {
  double min = NAN;
  double lowerQuartile = NAN;
  double median = NAN;
  double upperQuartile = NAN;
  double max = NAN;
};
Quartiles quartilesOf(std::vector<double> values);

// Workers whose measurement failed count in the total, improvement and
// average as the file printed them, and nowhere else.
struct PhaseStatistics {
  int workers = 0;
  int failedWorkers = 0;
  // As the file printed them: the sum of the workers' rates per second and
  // in megabytes per second (throughput phases), total / single-node rate,
  // and total / workers in files or megabytes per second.
  double total = 0;
  double totalMegabytes = 0;
  double improvement = 0;
  double average = 0;
  double efficiency = 0;  // the mean of the workers that did not fail / single-node rate
  // Population standard deviation of the rates of the workers that did not
  // fail over their mean.
  double coefficientOfVariation = 0;
  // Jain's index (sum of rates)^2 / (workers * sum of squared rates): 1 when
  // every worker is as fast as the others, 1/workers when one does all.
  double fairness = 0;
  const WorkerFigure* slowest = nullptr;  // the lowest rank among equals
  const WorkerFigure* fastest = nullptr;
  // Of the workers that did not fail: the spread of their rates per second
  // and in the unit people read (see shownRate), and the slowest of them,
  // slowest first, at most kSlowestShown.
  Quartiles spread;
  Quartiles shownSpread;
  std::vector<const WorkerFigure*> slowestWorkers;
};

// The workers of one phase on one host; the figures leave failed workers
// out, as the run-wide ones do.
struct HostStatistics {
  std::string host;
  int workers = 0;  // that did not fail
  int failedWorkers = 0;
  double rateSum = 0;   // per second
  double shownSum = 0;  // in the unit people read (see shownRate)
  const WorkerFigure* slowest = nullptr;
  Quartiles spread;  // of the rates per second
  double meanRate() const { return rateSum / workers; }
  double meanShown() const { return shownSum / workers; }
};

// One entry per host, in the order of each host's lowest rank.
std::vector<HostStatistics> hostStatistics(const ResultsRun& run, Measurement phase);

// Empty while the phase's summary is not in the file. Undefined figures
// (a mean or every rate of 0) are NaN.
std::optional<PhaseStatistics> phaseStatistics(const ResultsRun& run, Measurement phase);

}  // namespace quelvaric::tool
