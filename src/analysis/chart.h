#pragma once

// Charts of a run drawn by gnuplot: one panel per cluster phase, a bar per
// worker and a line at the single-node rate.

#include <optional>
#include <string>

#include "analysis/results_run.h"

namespace quelvaric::analysis {

enum class ChartFormat { Svg, Png };

// The format that the output file's extension asks for (.svg or .png).
std::optional<ChartFormat> chartFormatFor(const std::string& outputPath);

// Why outputPath cannot take a chart: no .svg or .png at its end, or a
// control character in it (a line break would end the script's command).
std::optional<std::string> chartOutputProblem(const std::string& outputPath);

// The gnuplot script that draws the run's complete phases into outputPath,
// which has no chartOutputProblem.
std::string chartScript(const ResultsRun& run, ChartFormat format, const std::string& outputPath);

// Draws the chart into outputPath, which appears only once gnuplot has
// written all of it. Returns the reason when it could not.
std::optional<std::string> drawChart(const ResultsRun& run, const std::string& outputPath);

}  // namespace quelvaric::analysis
