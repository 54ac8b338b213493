#pragma once

// Charts drawn by gnuplot (see gnuplot_scripts.h for what they show), into
// a private folder of the tool's own for temporary files, checked to be
// whole and read back: the command puts the chart where the user asked.

#include <memory>
#include <optional>
#include <string>

#include "platform/status.h"
#include "tool/charts/gnuplot_scripts.h"
#include "tool/output/writer.h"

namespace quelvaric::tool {

// The format that the output file's extension asks for (.svg or .png).
std::optional<ChartFormat> chartFormatFor(const std::string& outputPath);

// Why outputPath cannot take a chart: no .svg or .png at its end, or a
// control character in it, which is taken for a mistake.
Status chartOutputProblem(const std::string& outputPath);

// The chart of the findings, or why it could not be drawn: gnuplot missing
// or failing, or its file not whole.
struct DrawnChart {
  std::string bytes;
  Status status;
};
// temporaryFolder is the command's private folder (platform::makePrivateFolder).
DrawnChart drawChart(const Findings& findings, ChartKind kind, ChartFormat format,
                     const std::string& temporaryFolder);

// A writer of the chart's bytes.
std::unique_ptr<Writer> chartWriter(ChartKind kind, ChartFormat format,
                                    const std::string& temporaryFolder);

}  // namespace quelvaric::tool
