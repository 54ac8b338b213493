#pragma once

// A run read from its file together with what the tool computes of it:
// every phase's statistics and its hosts', computed once, when the run is
// studied. Comparisons, tables, exports and charts read them from here.

#include <array>
#include <optional>
#include <vector>

#include "tool/results/results_run.h"
#include "tool/statistics/phase_statistics.h"

namespace quelvaric::tool {

class StudiedRun : public ResultsRun {
 public:
  explicit StudiedRun(ResultsRun run);
  // The statistics point at workers in the run's own vectors, which a move
  // takes along and a copy would not.
  StudiedRun(StudiedRun&&) noexcept = default;
  StudiedRun& operator=(StudiedRun&&) noexcept = default;
  StudiedRun(const StudiedRun&) = delete;
  StudiedRun& operator=(const StudiedRun&) = delete;

  // Empty while the phase's summary is not in the file.
  const std::optional<PhaseStatistics>& phase(Measurement m) const { return phases_[index(m)]; }
  // One entry per host, in the order of each host's lowest rank; none
  // while the phase's summary is not in the file.
  const std::vector<HostStatistics>& hosts(Measurement m) const { return hosts_[index(m)]; }
  // Where each worker of the phase stands among those whose measurement did
  // not fail, by its rate: 1 for the slowest, lower ranks first among equal
  // rates; 0 for a failed worker or one without a rate. In the order of the
  // phase's workers.
  const std::vector<std::size_t>& places(Measurement m) const { return places_[index(m)]; }

 private:
  std::array<std::optional<PhaseStatistics>, kMeasurementCount> phases_;
  std::array<std::vector<HostStatistics>, kMeasurementCount> hosts_;
  std::array<std::vector<std::size_t>, kMeasurementCount> places_;
};

using Runs = std::vector<const StudiedRun*>;

// The runs studied, in their order, and pointers to them.
std::vector<StudiedRun> study(std::vector<ResultsRun> runs);
Runs runsOf(const std::vector<StudiedRun>& studied);

}  // namespace quelvaric::tool
