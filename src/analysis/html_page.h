#pragma once

// The HTML reporter: one self-contained page of runs: where and when each
// ran, the tables of show (and of compare, given a second set), the charts
// inline as SVG, a trend over several runs and a legend of the units and
// names. Nothing on the page refers to the network.

#include <string>

#include "analysis/reporter.h"
#include "platform/status.h"

namespace quelvaric::analysis {

// Writes the page of report to outputPath as an output
// (platform/file_tools.h): a file is replaced only once the page is written
// whole. Fails also when the page was written but a chart on it could not
// be drawn.
Status writeHtmlPage(const Report& report, const std::string& outputPath);

}  // namespace quelvaric::analysis
