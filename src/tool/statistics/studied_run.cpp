#include "tool/statistics/studied_run.h"

#include <utility>

namespace quelvaric::tool {

StudiedRun::StudiedRun(ResultsRun run) : ResultsRun(std::move(run)) {
  for (Measurement m : kMeasurements) {
    phases_[index(m)] = phaseStatistics(*this, m);
    if (phases_[index(m)]) hosts_[index(m)] = hostStatistics(*this, m);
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
