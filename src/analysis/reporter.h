#pragma once

// How quelvaric-report gives what it read: one interface, a reporter per
// form. Text for people, JSON and CSV for machines, gnuplot's scripts for
// charts, and a page of HTML.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "analysis/chart.h"
#include "analysis/comparison.h"
#include "analysis/results_run.h"
#include "platform/status.h"

namespace quelvaric::analysis {

// What a command reports: runs (show, chart, trend, html), or a comparison
// of two sets (compare; html with a set B, whose runs are set A's).
struct Report {
  Runs runs;
  std::optional<Comparison> comparison;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Writes the report to out. Fails where a part of it could not be made
  // (a chart gnuplot could not draw); what could be made is written all
  // the same.
  virtual Status report(const Report& report, std::ostream& out) const = 0;
};

// A reporter of the forms that have a writer of runs and one of
// comparisons: text, JSON and CSV.
class WriterReporter : public Reporter {
 public:
  using RunsWriter = void (*)(const Runs& runs, std::ostream& out);
  using ComparisonWriter = void (*)(const Comparison& comparison, std::ostream& out);
  WriterReporter(RunsWriter runs, ComparisonWriter comparison)
      : runs_(runs), comparison_(comparison) {}

  Status report(const Report& report, std::ostream& out) const override {
    if (report.comparison) {
      comparison_(*report.comparison, out);
    } else {
      runs_(report.runs, out);
    }
    return {};
  }

 private:
  RunsWriter runs_;
  ComparisonWriter comparison_;
};

std::unique_ptr<Reporter> textReporter();
std::unique_ptr<Reporter> jsonReporter();
std::unique_ptr<Reporter> csvReporter();
// The gnuplot script that draws the runs (a comparison's set A and B one
// after the other) into outputPath.
std::unique_ptr<Reporter> gnuplotReporter(ChartKind kind, ChartFormat format,
                                          const std::string& outputPath);
std::unique_ptr<Reporter> htmlReporter();

}  // namespace quelvaric::analysis
