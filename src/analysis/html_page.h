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

struct HtmlPage {
  std::string text;
  std::vector<std::string> chartFailures;  // why charts could not be drawn
};

// comparedWith: set B of a comparison with runs as set A; empty for none.
HtmlPage htmlPage(const std::vector<const ResultsRun*>& runs,
                  const std::vector<const ResultsRun*>& comparedWith);

// Writes the page to outputPath as an output (platform/file_tools.h): a
// file is replaced only once the page is written whole. Fails also when
// the page was written but a chart on it could not be drawn.
Status writeHtmlPage(const std::vector<const ResultsRun*>& runs,
                     const std::vector<const ResultsRun*>& comparedWith,
                     const std::string& outputPath);

}  // namespace quelvaric::analysis
