#pragma once

// What quelvaric-report prints of one run or of two.

#include <ostream>
#include <string_view>
#include <vector>

#include "analysis/results_run.h"

namespace quelvaric::analysis {

// A compact table for an 80-column terminal: where and when the run
// started, the single-node figures, each cluster phase's summary and
// spread, its slowest and fastest workers, each host's workers, and what
// the file does not hold.
void showTable(const ResultsRun& run, std::ostream& out);

// Every figure, worker by worker, as JSON (the structure is in the README:
// one object for one run, an array of them for several) and as CSV with one
// row per single-node measurement and per worker and phase, every row
// naming its run.
void writeJson(const std::vector<const ResultsRun*>& runs, std::ostream& out);
void writeCsv(const std::vector<const ResultsRun*>& runs, std::ostream& out);

enum class CompareOutput { Text, Json, Csv };
struct CompareOptions {
  double threshold = 0.10;  // a pair's ratio must be off 1 by more than this
  CompareOutput output = CompareOutput::Text;
};

// Two runs side by side, figure by figure and worker by worker, with the
// ratio B/A; or two sets of runs, each figure's median and range on each
// side, the ratio of medians and a verdict. What counts as a change is in
// the README.
void compareRunSets(const std::vector<const ResultsRun*>& a,
                    const std::vector<const ResultsRun*>& b, const CompareOptions& options,
                    std::ostream& out);

// "Started: 2026-12-13 02:09:34 on node07", from the file's name.
std::string runOriginText(const ResultsRun& run);

// A list such as "Low read, High read" of the measurements, or "".
std::string measurementList(const std::vector<Measurement>& measurements);

}  // namespace quelvaric::analysis
