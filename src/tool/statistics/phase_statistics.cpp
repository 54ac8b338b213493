/*
 * Derives the statistics of one cluster phase from a run's per-worker figures. phaseStatistics
 * copies the totals the run printed, then uses only workers that did not fail for the extremes,
 * coefficient of variation, Jain fairness, slowest workers and quartiles of raw and shown rates.
 * Efficiency comes from the printed improvement when no worker failed, otherwise from the healthy
 * mean over the single-node rate. hostStatistics groups the same workers by host in first-seen
 * order. Both return pointers into run.cluster, so the run must outlive their results.
 */
#include "tool/statistics/phase_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace quelvaric::tool {
namespace {

// The workers whose figures describe work that was done.
std::vector<const WorkerFigure*> healthyWorkers(const std::vector<WorkerFigure>& workers) {
  std::vector<const WorkerFigure*> healthy;
  for (const WorkerFigure& worker : workers) {
    if (!worker.failed()) healthy.push_back(&worker);
  }
  return healthy;
}

double meanRate(const std::vector<const WorkerFigure*>& workers) {
  double sum = 0;
  for (const WorkerFigure* worker : workers) sum += worker->figure.rate;
  // An empty list divides 0 by 0 and yields NaN.
  return sum / static_cast<double>(workers.size());
}

void findExtremes(const std::vector<const WorkerFigure*>& workers, PhaseStatistics& statistics) {
  for (const WorkerFigure* worker : workers) {
    const double rate = worker->figure.rate;
    if (std::isnan(rate)) continue;
    // NaN rates are skipped, and on ties the first worker found is kept since the comparisons are
    // strict.
    if (!statistics.slowest || rate < statistics.slowest->figure.rate) statistics.slowest = worker;
    if (!statistics.fastest || rate > statistics.fastest->figure.rate) statistics.fastest = worker;
  }
}

// The spread of fewer than two workers is not 0 but unknown: one worker is
// not "perfectly even".
void findSpread(const std::vector<const WorkerFigure*>& workers, PhaseStatistics& statistics) {
  if (workers.size() < 2) {
    statistics.coefficientOfVariation = kUndefined;
    statistics.fairness = kUndefined;
    return;
  }
  // Uses the population deviation. Rates 10 and 30: mean 20, deviation sqrt((100 + 100) / 2) = 10,
  // CV 0.5; fairness 40² / (2 × 1000) = 0.8. A NaN rate is not filtered here and turns both into
  // NaN.
  double sum = 0;
  double sumOfSquares = 0;
  for (const WorkerFigure* worker : workers) {
    sum += worker->figure.rate;
    sumOfSquares += worker->figure.rate * worker->figure.rate;
  }
  const double count = static_cast<double>(workers.size());
  const double mean = sum / count;
  double squaredDeviations = 0;
  for (const WorkerFigure* worker : workers) {
    squaredDeviations += (worker->figure.rate - mean) * (worker->figure.rate - mean);
  }
  statistics.coefficientOfVariation =
      mean != 0 ? std::sqrt(squaredDeviations / count) / mean : kUndefined;
  statistics.fairness = sumOfSquares != 0 ? sum * sum / (count * sumOfSquares) : kUndefined;
}

// Works on its own copy: NaN rates are dropped, equal rates keep their input order through
// stable_sort, and at most kSlowestShown are kept.
void findSlowest(std::vector<const WorkerFigure*> workers, PhaseStatistics& statistics) {
  workers.erase(std::remove_if(workers.begin(), workers.end(),
                               [](auto* worker) { return std::isnan(worker->figure.rate); }),
                workers.end());
  std::stable_sort(workers.begin(), workers.end(),
                   [](auto* x, auto* y) { return x->figure.rate < y->figure.rate; });
  workers.resize(std::min(workers.size(), kSlowestShown));
  statistics.slowestWorkers = std::move(workers);
}

template <typename Rate>
Quartiles quartilesOfRates(const std::vector<const WorkerFigure*>& workers, const Rate& rate) {
  std::vector<double> rates;
  for (const WorkerFigure* worker : workers) {
    // The rate function is called twice per worker, so it must give the same result each time.
    if (!std::isnan(rate(*worker))) rates.push_back(rate(*worker));
  }
  return quartilesOf(std::move(rates));
}

}  // namespace

Quartiles quartilesOf(std::vector<double> values) {
  // Empty input gives all five fields NaN.
  if (values.empty()) return {kUndefined, kUndefined, kUndefined, kUndefined, kUndefined};
  std::sort(values.begin(), values.end());
  const auto at = [&](double fraction) {
    // Linear interpolation between neighbours: for 1, 2, 3, 4 the quarter sits at position 0.75,
    // giving 1.75, the median 2.5 and the upper quarter 3.25; a single value is returned for every
    // quartile.
    const double position = fraction * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(position);
    const double weight = position - static_cast<double>(below);
    if (below + 1 >= values.size()) return values.back();
    return values[below] + weight * (values[below + 1] - values[below]);
  };
  return {values.front(), at(0.25), at(0.5), at(0.75), values.back()};
}

std::optional<PhaseStatistics> phaseStatistics(const ResultsRun& run, Measurement phase) {
  const ClusterPhaseResult& result = run.cluster[index(phase)];
  // No printed summary or no workers means no statistics for the phase.
  if (!result.summary || result.workers.empty()) return std::nullopt;
  PhaseStatistics statistics;
  statistics.workers = static_cast<int>(result.workers.size());
  statistics.total = result.summary->total;
  statistics.totalMegabytes = result.summary->totalMegabytes;
  statistics.improvement = result.summary->improvement;
  statistics.average = result.summary->average;
  const std::vector<const WorkerFigure*> healthy = healthyWorkers(result.workers);
  // Failed workers are counted here but take part in no statistic computed below.
  statistics.failedWorkers = statistics.workers - static_cast<int>(healthy.size());
  findExtremes(healthy, statistics);
  findSpread(healthy, statistics);
  findSlowest(healthy, statistics);
  statistics.spread =
      quartilesOfRates(healthy, [](const WorkerFigure& w) { return w.figure.rate; });
  statistics.shownSpread = quartilesOfRates(
      healthy, [phase](const WorkerFigure& w) { return shownRate(phase, w.figure); });
  if (statistics.failedWorkers == 0) {
    // improvement / workers is average / single-node rate, computed from
    // the figures the run printed at full precision.
    statistics.efficiency = statistics.improvement / statistics.workers;
  } else {
    // With every worker failed, the healthy mean is NaN and so is the efficiency; no single-node
    // rate also gives kUndefined.
    const std::optional<Figure>& single = run.singleNode[index(phase)];
    statistics.efficiency = single ? meanRate(healthy) / single->rate : kUndefined;
  }
  return statistics;
}

std::vector<HostStatistics> hostStatistics(const ResultsRun& run, Measurement phase) {
  std::vector<HostStatistics> hosts;
  std::vector<std::vector<const WorkerFigure*>> healthyOnHost;
  std::unordered_map<std::string, std::size_t> places;  // of each host in hosts
  // places maps a host name to its index; hosts and healthyOnHost grow together, so one index
  // serves both.
  for (const WorkerFigure& worker : run.cluster[index(phase)].workers) {
    const auto [place, added] = places.try_emplace(worker.host, hosts.size());
    if (added) {
      hosts.push_back(HostStatistics{worker.host, 0, 0, 0, 0, nullptr, {}});
      healthyOnHost.emplace_back();
    }
    // The iterator is taken after any push_back of this pass, so it cannot be invalidated.
    const auto host = hosts.begin() + static_cast<std::ptrdiff_t>(place->second);
    // A failed worker only raises its host's failed count and adds nothing to sums, slowest or
    // spread.
    if (worker.failed()) {
      ++host->failedWorkers;
      continue;
    }
    ++host->workers;
    host->rateSum += worker.figure.rate;
    host->shownSum += shownRate(phase, worker.figure);
    if (!host->slowest || worker.figure.rate < host->slowest->figure.rate) host->slowest = &worker;
    healthyOnHost[static_cast<std::size_t>(host - hosts.begin())].push_back(&worker);
  }
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    // A host whose workers all failed gets quartiles of an empty list, all NaN.
    hosts[h].spread =
        quartilesOfRates(healthyOnHost[h], [](const WorkerFigure& w) { return w.figure.rate; });
  }
  return hosts;
}

}  // namespace quelvaric::tool
