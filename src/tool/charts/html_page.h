#pragma once

// The page of HTML: one self-contained page of runs: where and when each
// ran, the tables of show (and of compare, given a second set), the charts
// inline as SVG, a trend over several runs and a legend of the units and
// names. Nothing on the page refers to the network.

#include <memory>

#include "tool/output/writer.h"

namespace quelvaric::tool {

// Writes the page whole, and fails when a chart on it could not be drawn
// (the page then says why in the chart's place).
// Its charts are drawn in temporaryFolder, the tool's own.
std::unique_ptr<Writer> htmlWriter(const std::string& temporaryFolder);

}  // namespace quelvaric::tool
