#pragma once

// Charts drawn by gnuplot, one panel per measurement. Of one run: a bar per
// worker coloured by its host (each host's sorted rates for many workers)
// and a line at the single-node rate, or the single-node figures of a run
// of one process. Of several runs: each run's total and single-node rate.
// A trend: the same over the runs' start times.

#include <optional>
#include <string>
#include <vector>

#include "analysis/results_run.h"
#include "platform/status.h"

namespace quelvaric::analysis {

enum class ChartFormat { Svg, Png };

// The format that the output file's extension asks for (.svg or .png).
std::optional<ChartFormat> chartFormatFor(const std::string& outputPath);

// Why outputPath cannot take a chart: no .svg or .png at its end, or a
// control character in it (a line break would end the script's command).
Status chartOutputProblem(const std::string& outputPath);

// Runs: each run's workers, or each run's total; Trend: the totals over
// time; Sides: the two sets of a comparison, each run beside its set's
// median and range.
enum class ChartKind { Runs, Trend, Sides };

struct Comparison;

// The runs whose start time is known, in the order they started: what a
// trend draws.
std::vector<const ResultsRun*> datedRuns(const std::vector<const ResultsRun*>& runs);

// The gnuplot scripts that draw into outputPath, which has no
// chartOutputProblem. runs holds at least one run; a trend's runs all have
// a start time, in the order to draw them.
std::string chartScript(const std::vector<const ResultsRun*>& runs, ChartFormat format,
                        const std::string& outputPath);
std::string trendScript(const std::vector<const ResultsRun*>& runs, ChartFormat format,
                        const std::string& outputPath);

// Draws the chart into outputPath, which appears only once gnuplot has
// written all of it.
Status drawChart(const std::vector<const ResultsRun*>& runs, ChartKind kind,
                 const std::string& outputPath);

// The chart as SVG text, drawn into a temporary file that is removed, or
// why it could not be drawn.
struct RenderedChart {
  std::string svg;
  Status status;
};
RenderedChart renderSvg(const std::vector<const ResultsRun*>& runs, ChartKind kind);
RenderedChart renderComparisonSvg(const Comparison& comparison);

// The script of the Sides chart.
std::string sidesScript(const Comparison& comparison, ChartFormat format,
                        const std::string& outputPath);

}  // namespace quelvaric::analysis
