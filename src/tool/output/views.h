#pragma once

// What the text, JSON and CSV writers print of runs and comparisons.

#include <ostream>
#include <string_view>
#include <vector>

#include "tool/statistics/comparison.h"
#include "tool/statistics/studied_run.h"

namespace quelvaric::tool {

// A compact table for an 80-column terminal: where and when the run
// started, the single-node figures, each cluster phase's summary and
// spread, its slowest and fastest workers, each host's workers, and what
// the file does not hold.
void showTable(const StudiedRun& run, std::ostream& out);
// The tables of several runs, one after the other.
void showTables(const Runs& runs, std::ostream& out);

// Every figure, worker by worker, as JSON (one document for any number of
// runs; the structure is in docs/results.schema.json) and as
// CSV with one row per single-node measurement and per worker and phase,
// every row naming its run.
void writeJson(const Runs& runs, std::ostream& out);
void writeCsv(const Runs& runs, std::ostream& out);

// Two runs side by side, figure by figure and worker by worker, with the
// ratio B/A; or two sets of runs, each figure's median and range on each
// side, the ratio of medians and a verdict: for people, and as JSON and
// CSV (their fields are in docs/comparison.schema.json and docs/report.md).
void comparisonText(const Comparison& comparison, std::ostream& out);
void comparisonJson(const Comparison& comparison, std::ostream& out);
void comparisonCsv(const Comparison& comparison, std::ostream& out);

// The comparison in one paragraph: how many figures changed, how many
// tests would flag by chance alone, and what stands after the control.
std::string changeSummaryText(const Comparison& comparison);
// " (not kept by the control over all 42 tests)" after a set's own change
// that the control does not keep; "" otherwise.
std::string controlNote(const Comparison& comparison, const Verdict& verdict);

// How the workers of a pair of runs match by rank and host: "Workers
// matched by rank and host: 2 in both, 1 only in B." and a line that says
// what that means for the totals; one or two lines, each with its end.
std::string workersMatchedText(const ResultsRun& a, const ResultsRun& b);

// "Started: 2026-12-13 02:09:34 on node07", from the file's name.
std::string runOriginText(const ResultsRun& run);

}  // namespace quelvaric::tool
