#pragma once

// How quelvaric-report gives what it found: one interface, a writer per
// form. Text and Markdown for people, JSON and CSV for machines here; the
// charts and the page of HTML in the charts layer. Which writer a command
// takes is chosen by name (tool/command/formats.h).

#include <memory>
#include <optional>
#include <ostream>

#include "platform/status.h"
#include "tool/statistics/comparison.h"
#include "tool/statistics/studied_run.h"

namespace quelvaric::tool {

// What a command found: runs (show, chart, trend, html), or a comparison of
// two sets (compare; html with a set B, whose runs are set A's).
struct Findings {
  Runs runs;
  std::optional<Comparison> comparison;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes the findings to out. Fails where a part of them could not be
  // made (a chart gnuplot could not draw); what could be made is written
  // all the same.
  virtual Status write(const Findings& findings, std::ostream& out) const = 0;
};

// A writer of the forms that have a writer of runs and one of comparisons.
class PairedWriter : public Writer {
 public:
  using RunsWriter = void (*)(const Runs& runs, std::ostream& out);
  using ComparisonWriter = void (*)(const Comparison& comparison, std::ostream& out);
  PairedWriter(RunsWriter runs, ComparisonWriter comparison)
      : runs_(runs), comparison_(comparison) {}

  Status write(const Findings& findings, std::ostream& out) const override {
    if (findings.comparison) {
      comparison_(*findings.comparison, out);
    } else {
      runs_(findings.runs, out);
    }
    return {};
  }

 private:
  RunsWriter runs_;
  ComparisonWriter comparison_;
};

std::unique_ptr<Writer> textWriter();
std::unique_ptr<Writer> jsonWriter();
std::unique_ptr<Writer> csvWriter();

}  // namespace quelvaric::tool
