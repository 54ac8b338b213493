/*
 * Builds each run's derived figures once, when it is studied. For every measurement the
 * constructor computes the phase statistics, then the per-host statistics only when the phase has
 * statistics, and each worker's place by rate. study moves a batch of results runs into studied
 * runs, and runsOf hands out pointers into that vector, so those pointers last only as long as the
 * vector holds its elements where they are.
 */
#include "tool/statistics/studied_run.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quelvaric::tool {
namespace {

// Failed workers and those with a NaN rate get place 0. stable_sort keeps index order among equal
// rates, so the earlier worker gets the lower place. For example, rates {3, 1, NaN, 1} give the
// order {1, 3, 0} and the places {3, 1, 0, 2}.
std::vector<std::size_t> placesOf(const std::vector<WorkerFigure>& workers) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < workers.size(); ++i) {
    if (!workers[i].failed() && !std::isnan(workers[i].figure.rate)) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return workers[x].figure.rate < workers[y].figure.rate;
  });
  std::vector<std::size_t> places(workers.size(), 0);
  for (std::size_t place = 0; place < order.size(); ++place) places[order[place]] = place + 1;
  return places;
}

}  // namespace

StudiedRun::StudiedRun(ResultsRun run) : ResultsRun(std::move(run)) {
  for (Measurement m : kMeasurements) {
    phases_[index(m)] = phaseStatistics(*this, m);
    // Host statistics are only computed for a phase that has statistics; otherwise the phase's
    // host entry stays an empty vector.
    if (phases_[index(m)]) hosts_[index(m)] = hostStatistics(*this, m);
    places_[index(m)] = placesOf(cluster[index(m)].workers);
  }
}

std::vector<StudiedRun> study(std::vector<ResultsRun> runs) {
  std::vector<StudiedRun> studied;
  studied.reserve(runs.size());
  for (ResultsRun& run : runs) studied.emplace_back(std::move(run));
  return studied;
}

Runs runsOf(const std::vector<StudiedRun>& studied) {
  Runs runs;
  runs.reserve(studied.size());
  for (const StudiedRun& run : studied) runs.push_back(&run);
  return runs;
}

}  // namespace quelvaric::tool
