#pragma once

// What quelvaric-report prints of one run or of two.

#include <ostream>
#include <string_view>

#include "analysis/results_run.h"

namespace quelvaric::analysis {

// A compact table for an 80-column terminal: the single-node figures, each
// cluster phase's summary and spread, its slowest and fastest workers, and
// what the file does not hold.
void showTable(const ResultsRun& run, std::string_view fileName, std::ostream& out);

// Every figure, worker by worker, as JSON (the structure is in the README)
// and as CSV with one row per worker and phase.
void writeJson(const ResultsRun& run, std::string_view fileName, std::ostream& out);
void writeCsv(const ResultsRun& run, std::ostream& out);

// The figures of two runs side by side with the ratio B/A; a ratio off 1 by
// more than 10% is marked. Workers are matched by rank and host.
void compareRuns(const ResultsRun& a, std::string_view nameA, const ResultsRun& b,
                 std::string_view nameB, std::ostream& out);

// A list such as "Low read, High read" of the measurements, or "".
std::string measurementList(const std::vector<Measurement>& measurements);

}  // namespace quelvaric::analysis
