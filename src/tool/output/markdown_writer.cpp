// Markdown tables of runs and comparisons, for pasting into tickets, wikis
// and merge requests: the figures of show's and compare's text, as tables
// that render anywhere Markdown does.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "tool/output/context_text.h"
#include "tool/output/views.h"
#include "tool/output/writer.h"
#include "tool/statistics/phase_statistic_table.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// Text from a results file in a cell: safe to print, and every character
// that Markdown would read as markup or as the cell's end escaped.
std::string cell(const std::string& text) {
  // printable is given room for four characters a byte plus one, enough for every byte written as
  // a four-character \xNN. Each character of the set then gets a backslash in front, so a file's
  // "a|b" becomes "a\|b" and cannot close the cell.
  std::string escaped;
  for (char c : printable(text, 4 * text.size() + 1)) {
    // The backslash is in the set too, so a literal one is doubled and cannot escape what follows:
    // "a\|" becomes "a\\\|".
    if (std::string("\\|*_`<>[]#").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Cells go in as given: text from a results file is passed through cell() first, while headings
// and numbers are not. row({"x", "1"}) gives "| x | 1 |".
std::string row(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const std::string& text : cells) line += " " + text + " |";
  return line + "\n";
}

// The line under a table's head: the first column left, the others right.
std::string alignment(std::size_t columns) {
  // The loop starts at 1, so the first column is always left-aligned; for three columns this gives
  // "|---|---:|---:|".
  std::string line = "|---|";
  for (std::size_t i = 1; i < columns; ++i) line += "---:|";
  return line + "\n";
}

std::string statisticText(const PhaseStatisticTraits& statistic, double value) {
  // A whole count prints as an integer, "3" rather than figure text; a count that is not whole
  // falls through to ratio or figure text.
  if (statistic.count && value == std::floor(value)) return std::to_string(int(value));
  return statistic.ratioFigure ? ratioText(value) : figureText(value);
}

void singleNodeTable(const StudiedRun& run, std::ostream& out) {
  // The head and alignment are written out here because the unit column is left-aligned, which
  // alignment() cannot give.
  out << row({"Single node", "elapsed (s)", "rate", "unit"}) << "|---|---:|---:|---|\n";
  for (Measurement m : kMeasurements) {
    if (!run.hasSingleNode(m)) continue;
    const Figure& figure = *run.singleNode[index(m)];
    const std::string title =
        std::string(traitsOf(m).title) + (run.singleNodeFailed(m) ? " (failed)" : "");
    out << row({title, figureText(figure.elapsed), figureText(shownRate(m, figure)),
                traitsOf(m).unit().shown});
  }
}

// One row per measurement that has phase statistics, one column per statistic in kPhaseStatistics,
// then the legend.
void phaseTable(const StudiedRun& run, std::ostream& out) {
  std::vector<std::string> head = {"Cluster"};
  for (const PhaseStatisticTraits& statistic : kPhaseStatistics) head.push_back(statistic.heading);
  out << "\n" << row(head) << alignment(head.size());
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    if (!statistics) continue;
    std::vector<std::string> cells = {traitsOf(m).title};
    // A figure that takes in a failed measurement is marked where it stands.
    for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
      cells.push_back(statisticText(statistic, statistic.value(*statistics, m)) +
                      (takesFailure(statistic, run, *statistics, m) ? " (failed)" : ""));
    }
    // A phase with two failed workers gets " (failed: 2)" after its title.
    if (statistics->failedWorkers > 0)
      cells.front() += " (failed: " + std::to_string(statistics->failedWorkers) + ")";
    out << row(cells);
  }
  out << "\n" << statisticsLegend() << ".\n";
}

void runMarkdown(const StudiedRun& run, std::ostream& out) {
  const int workers = run.workerCount();
  // The heading says "process" only for exactly one.
  out << "## Run of " << run.processes << (run.processes == 1 ? " process" : " processes") << "\n\n"
      << cell(runOriginText(run)) << "; file " << cell(run.file) << "\n\n";
  if (run.context) {
    for (const auto& [label, text] : contextLines(*run.context)) {
      out << "- " << label << ": " << cell(text) << "\n";
    }
    out << "\n";
  }
  singleNodeTable(run, out);
  // The phase table needs workers and at least one cluster phase in the file; with all
  // kMeasurementCount phases missing there is nothing to tabulate.
  if (workers > 0 && run.missingClusterPhases().size() < kMeasurementCount) phaseTable(run, out);
  if (!run.complete()) {
    out << "\nThe file is cut short; missing: " << cell(measurementList(run.missingClusterPhases()))
        << "\n";
  }
  if (!run.warnings.empty()) {
    out << "\nWarnings in the file:\n\n";
    for (const std::string& warning : run.warnings) out << "- " << cell(warning) << "\n";
  }
}

void runsMarkdown(const Runs& runs, std::ostream& out) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Runs after the first are set apart by a blank line.
    if (i > 0) out << "\n";
    runMarkdown(*runs[i], out);
  }
}

std::string valueText(const ComparedRow& compared, double value) {
  // The same rule as statisticText, keyed by the compared row instead of a statistic's traits.
  if (compared.isCount() && value == std::floor(value)) return std::to_string(int(value));
  return compared.ratioFigure ? ratioText(value) : figureText(value);
}

// Each figure both sides hold: the median of each side, B/A, and the
// verdict (a pair: whether the ratio is marked).
void comparisonMarkdown(const Comparison& comparison, std::ostream& out) {
  out << "## A (" << comparison.a.size() << (comparison.a.size() == 1 ? " run" : " runs")
      << ") against B (" << comparison.b.size() << (comparison.b.size() == 1 ? " run" : " runs")
      << ")\n\n";
  for (const std::string& warning : comparison.warnings()) {
    out << "Warning: " << cell(warning) << ".\n\n";
  }
  if (comparison.pair()) {
    // The matched-workers text is made one paragraph by turning newlines into blanks; if it ends
    // in a newline, the blank that newline becomes is the character substr drops.
    std::string matched = workersMatchedText(*comparison.a[0], *comparison.b[0]);
    std::replace(matched.begin(), matched.end(), '\n', ' ');
    out << cell(matched.substr(0, matched.size() - 1)) << "\n\n";
  }
  out << cell(changeSummaryText(comparison)) << "\n\n";
  // The last column is headed "note" for a pair and "verdict" for sets of runs, matching how note
  // is built below.
  out << row({"Figure", "A", "B", "B/A", comparison.pair() ? "note" : "verdict"})
      << "|---|---:|---:|---:|---|\n";
  for (const ComparedRow& compared : comparison.rows) {
    const Side& a = comparison.sideA(compared);
    const Side& b = comparison.sideB(compared);
    // A figure in one side only is listed with its note ("only in B").
    const bool oneSide = (a.values.empty() || b.values.empty()) && !compared.note.empty() &&
                         !(a.values.empty() && b.values.empty());
    if ((a.values.empty() || b.values.empty()) && !oneSide) continue;
    const Verdict& verdict = comparison.judge(compared);
    // A pair has no verdict, only "marked" when significant; sets show the verdict's words and its
    // control note.
    std::string note = comparison.pair() ? (verdict.significant() ? "marked" : "")
                                         : verdict.words + controlNote(comparison, verdict);
    const std::size_t leftOut = a.failed + b.failed;
    // For a pair, a figure that takes in a failure replaces the note outright; otherwise runs left
    // out are appended, e.g. one failed in A and two in B give "; 3 runs with a failed measurement
    // left out".
    if (comparison.pair() && compared.includesFailure()) {
      note = "includes a failed measurement";
    } else if (leftOut > 0) {
      note += "; " + std::to_string(leftOut) + (leftOut == 1 ? " run" : " runs") +
              " with a failed measurement left out";
    }
    const std::string figure = compared.scope == Scope::SingleNode
                                   ? "Single node: " + compared.label
                                   : compared.group + ": " + compared.label;
    // Applied last, so a one-sided row's note wins over anything built above.
    if (oneSide) note = compared.note;
    out << row({cell(figure), valueText(compared, a.median), valueText(compared, b.median),
                compared.isCount() || oneSide ? "" : ratioText(ratioOf(a.median, b.median)),
                cell(note)});
  }
  out << "\n"
      << (comparison.pair()
              ? "One pair of runs: marked where B/A is off 1 by more than the threshold and the "
                "phase's own spread; compare sets of runs for a verdict with its confidence."
              : "Medians of each side; the verdict comes from the Mann-Whitney rank test and "
                "the 95% interval of B/A (Hodges-Lehmann).")
      << "\n";
}

}  // namespace

std::unique_ptr<Writer> markdownWriter() {
  // The same pairing as textWriter, with the Markdown functions in place of showTables and
  // comparisonText.
  return std::make_unique<PairedWriter>(runsMarkdown, comparisonMarkdown);
}

}  // namespace quelvaric::tool
