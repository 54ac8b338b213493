#pragma once

// The gnuplot scripts of the charts, one panel per measurement. Of one
// run: a bar per worker coloured by its host (each host's sorted rates for
// many workers) and a line at the single-node rate, or the single-node
// figures of a run of one process. Of several runs: each run's total and
// single-node rate. A trend: the same over the runs' start times. Of two
// sets: each run beside its set's median and range.

#include <string>

#include "tool/statistics/comparison.h"
#include "tool/statistics/studied_run.h"

namespace quelvaric::tool {

enum class ChartFormat { Svg, Png };

// Runs: each run's workers, or each run's total; Trend: the totals over
// time; Sides: the two sets of a comparison.
enum class ChartKind { Runs, Trend, Sides };

// The runs whose start time is known, in the order they started: what a
// trend draws.
Runs datedRuns(const Runs& runs);

// The scripts that draw into outputPath, a file name of the tool's own.
// runs holds at least one run; a trend's runs all have a start time, in the
// order to draw them.
std::string chartScript(const Runs& runs, ChartFormat format, const std::string& outputPath);
// A trend of the runs of a comparison marks each run's set, A or B.
std::string trendScript(const Runs& runs, ChartFormat format, const std::string& outputPath,
                        const Comparison* comparison = nullptr);
std::string sidesScript(const Comparison& comparison, ChartFormat format,
                        const std::string& outputPath);

}  // namespace quelvaric::tool
