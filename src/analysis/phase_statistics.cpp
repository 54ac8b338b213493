/*
 * Derives per-phase figures for the cluster workers of one run: spread, fairness, efficiency and
 * the slowest and fastest worker. phaseStatistics copies the total, improvement and average from
 * the phase's summary as the file printed them. It then hands the worker list to findExtremes and
 * findSpread, which fill in the rest of the same PhaseStatistics. The slowest and fastest pointers
 * point into run.cluster, so they are valid only while the ResultsRun lives and is not changed.
 */
#include "analysis/phase_statistics.h"

#include <cmath>
#include <limits>

namespace quelvaric::analysis {
namespace {

// The value that NaN-marked undefined figures get, so that callers can test them with std::isnan.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Skips NaN rates. Strict comparisons keep the earlier worker in the vector when two rates are
// equal: with rates 5, 3 and 3, slowest is the second worker.
void findExtremes(const std::vector<WorkerFigure>& workers, PhaseStatistics& statistics) {
  for (const WorkerFigure& worker : workers) {
    const double rate = worker.figure.rate;
    if (std::isnan(rate)) continue;
    if (!statistics.slowest || rate < statistics.slowest->figure.rate) statistics.slowest = &worker;
    if (!statistics.fastest || rate > statistics.fastest->figure.rate) statistics.fastest = &worker;
  }
}

// The caller guarantees at least one worker, so count is never zero here. Every worker's rate goes
// into the sums, as the loop takes them.
void findSpread(const std::vector<WorkerFigure>& workers, PhaseStatistics& statistics) {
  double sum = 0;
  double sumOfSquares = 0;
  for (const WorkerFigure& worker : workers) {
    sum += worker.figure.rate;
    sumOfSquares += worker.figure.rate * worker.figure.rate;
  }
  const double count = static_cast<double>(workers.size());
  const double mean = sum / count;
  double squaredDeviations = 0;
  // A second pass over the rates, measured from the mean, rather than a formula on sum and
  // sumOfSquares alone.
  for (const WorkerFigure& worker : workers) {
    squaredDeviations += (worker.figure.rate - mean) * (worker.figure.rate - mean);
  }
  // Example: with rates 2 and 6 the mean is 4 and the squared deviations are 4 + 4 = 8. 8 / 2 = 4,
  // whose square root is 2, so the CV is 2 / 4 = 0.5. A mean of 0 leaves it NaN.
  statistics.coefficientOfVariation =
      mean != 0 ? std::sqrt(squaredDeviations / count) / mean : kUndefined;
  // Same rates: the sum is 8 and the sum of squares is 40, so fairness is 64 / (2 * 40) = 0.8.
  // All-zero rates leave it NaN.
  statistics.fairness = sumOfSquares != 0 ? sum * sum / (count * sumOfSquares) : kUndefined;
}

}  // namespace

std::optional<PhaseStatistics> phaseStatistics(const ResultsRun& run, Measurement phase) {
  const ClusterPhaseResult& result = run.cluster[index(phase)];
  // The result is empty when there is no summary, and also when the phase has no workers. This
  // keeps findSpread from dividing by zero.
  if (!result.summary || result.workers.empty()) return std::nullopt;
  PhaseStatistics statistics;
  statistics.workers = static_cast<int>(result.workers.size());
  statistics.total = result.summary->total;
  statistics.improvement = result.summary->improvement;
  statistics.average = result.summary->average;
  // improvement / workers is average / single-node rate, computed from the
  // figures the run printed at full precision.
  statistics.efficiency = statistics.improvement / statistics.workers;
  // Both helpers must run after workers is set, and they read the same worker list.
  findExtremes(result.workers, statistics);
  findSpread(result.workers, statistics);
  return statistics;
}

}  // namespace quelvaric::analysis
