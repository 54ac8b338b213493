#pragma once

// One self-contained HTML page of runs: where and when each ran, the tables
// of show (and of compare, given a second set), the charts inline as SVG, a
// trend over several runs and a legend of the units and names. Nothing on
// the page refers to the network.

#include <string>
#include <vector>

#include "analysis/results_run.h"
#include "platform/status.h"

namespace quelvaric::analysis {

// comparedWith: set B of a comparison with runs as set A; empty for none.
std::string htmlPage(const std::vector<const ResultsRun*>& runs,
                     const std::vector<const ResultsRun*>& comparedWith);

// Writes the page; it appears at outputPath only once written whole.
Status writeHtmlPage(const std::vector<const ResultsRun*>& runs,
                     const std::vector<const ResultsRun*>& comparedWith,
                     const std::string& outputPath);

}  // namespace quelvaric::analysis
