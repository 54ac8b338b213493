/*
 * Renders parsed benchmark runs and comparisons of runs as fixed-width plain text, at most 79
 * columns wide where lines are wrapped. showTables prints each run through showTable: a header,
 * the single-node table and, when the run has workers and at least one cluster phase, a series of
 * cluster tables read from the run's phase statistics. comparisonText chooses the layout of one
 * run per side (pairText: values, B/A ratios and * marks) or of sets of runs (setsText: medians,
 * ranges and rank-test verdicts), then lists the full names of any shortened host labels. Within
 * one run, the host labels come from a single ShownHosts, so the names list matches every table.
 * textWriter wraps the two entry points in a PairedWriter.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "tool/output/views.h"
#include "tool/output/writer.h"
#include "tool/statistics/host_labels.h"
#include "tool/statistics/phase_statistic_table.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// The tables of show.

constexpr std::size_t kLabelWidth = 16;
// Width of the "rank @ host" column; the hosts' table labels are one narrower, so a blank always
// separates them from the next column.
constexpr std::size_t kWorkerWidth = 18;

// Four rank digits plus " @ " take 7 characters, and 7 + 11 fills the 18 of kWorkerWidth.
constexpr std::size_t kWorkerHostWidth = 11;  // after a rank of up to four digits

// The host labels of one run's tables: in the rank @ host column, and in
// the table of hosts.
struct ShownHosts {
  // Both label sets come from the same run but are limited to different widths (11 and 17), so one
  // host can get a different label in each; showHostNames checks both.
  explicit ShownHosts(const StudiedRun& run)
      : ofWorkers(hostLabelsOf({&run}, kWorkerHostWidth)),
        ofHosts(hostLabelsOf({&run}, kWorkerWidth - 1)) {}
  HostLabels ofWorkers;
  HostLabels ofHosts;
};

// For example, rank 12 on a host labelled "node07" gives "12 @ node07".
std::string workerText(const WorkerFigure& worker, const HostLabels& hosts) {
  return std::to_string(worker.rank) + " @ " + hosts(worker.host);
}

// A right-aligned column that keeps at least one blank before it, so that
// an unusually long figure shifts the row instead of joining its neighbour.
std::string column(const std::string& text, std::size_t width) {
  // For example, "elapsed (s)" (11 characters) at width 12 is padded to 12, but a 12-character
  // figure becomes " " + text (13 characters) and shifts the rest of the row right by one.
  return text.size() < width ? alignRight(text, width) : " " + text;
}

// A failed measurement's rate is marked where it stands.
void showSingleNode(const ResultsRun& run, std::ostream& out) {
  out << alignLeft("Single node", kLabelWidth) << column("elapsed (s)", 12) << column("rate", 12)
      << "  unit\n";
  // Collected over all rows, so the footnote prints once, after the table.
  bool anyFailed = false;
  for (Measurement m : kMeasurements) {
    // Measurements that the run lacks get no row, and singleNode is dereferenced only after this
    // check.
    if (!run.hasSingleNode(m)) continue;
    const Figure& figure = *run.singleNode[index(m)];
    const bool failed = run.singleNodeFailed(m);
    anyFailed = anyFailed || failed;
    // The "!" goes inside column(), so it counts toward the 12 characters and the rates stay
    // right-aligned.
    out << alignLeft(traitsOf(m).title, kLabelWidth) << column(figureText(figure.elapsed), 12)
        << column(figureText(shownRate(m, figure)) + (failed ? "!" : ""), 12) << "  "
        << traitsOf(m).unit().shown << "\n";
  }
  if (anyFailed) out << "  ! a failed measurement: see the failed measurements below\n";
}

// A statistic's value as people read it: a count whole, a ratio with
// three decimals, a figure with six digits.
std::string statisticText(const PhaseStatisticTraits& statistic, double value) {
  // A count is shown whole only when its value is integral: 3.0 gives "3", while 2.5 falls through
  // to the ratio or figure text.
  if (statistic.count && value == std::floor(value)) return std::to_string(int(value));
  return statistic.ratioFigure ? ratioText(value) : figureText(value);
}

// A column per statistic; totals and averages are in the units of the
// single-node table.
void showPhaseSummaries(const StudiedRun& run, std::ostream& out) {
  out << alignLeft("Cluster", kLabelWidth);
  for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
    out << column(statistic.heading, statistic.width);
  }
  out << "\n";
  // Set by any marked cell in any phase, so the legend below prints once.
  bool anyFailed = false;
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    // Phases that the run lacks get no row.
    if (!statistics) continue;
    out << alignLeft(traitsOf(m).title, kLabelWidth);
    // Count columns are replaced by the "n+k!" form below whenever any worker of the phase failed.
    const int failed = statistics->failedWorkers;
    for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
      std::string text = statisticText(statistic, statistic.value(*statistics, m));
      // The figures that take in a failed measurement are marked where they
      // stand, as the hosts' table counts them.
      if (failed > 0 && statistic.count) {
        // For example, 8 workers of which 2 failed give "6+2!"; every count statistic of the row
        // shows this same text.
        text = std::to_string(statistics->workers - failed) + "+" + std::to_string(failed) + "!";
        anyFailed = true;
      } else if (takesFailure(statistic, run, *statistics, m)) {
        text += "!";
        anyFailed = true;
      }
      out << column(text, statistic.width);
    }
    out << "\n";
  }
  if (anyFailed) {
    out << "  ! takes in a failed measurement, a worker's or the single node's (n+k!\n"
           "  counts k failed workers): see the failed measurements below\n";
  }
}

// With no worker to show, the 12-wide "-" plus two blanks keeps the same 14 characters that a rate
// and its separator would take.
std::string extremeText(const WorkerFigure* worker, Measurement m, const HostLabels& hosts) {
  if (!worker) return column("-", 12) + "  ";
  return column(figureText(shownRate(m, worker->figure)), 12) + "  " + workerText(*worker, hosts);
}

void showExtremes(const StudiedRun& run, const HostLabels& hosts, std::ostream& out) {
  out << alignLeft("Workers", kLabelWidth) << column("slowest", 12) << "  "
      << alignLeft("rank @ host", kWorkerWidth) << column("fastest", 12) << "  "
      << "rank @ host\n";
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    if (!statistics) continue;
    // The slowest cell is padded to 14 + 18 = 32, the width of the "slowest" and "rank @ host"
    // headings, so the fastest cells line up under their own heading.
    out << alignLeft(traitsOf(m).title, kLabelWidth)
        << alignLeft(extremeText(statistics->slowest, m, hosts), 14 + kWorkerWidth)
        << extremeText(statistics->fastest, m, hosts) << "\n";
  }
}

// The workers' rates of each phase by their quartiles, in the units above.
void showSpread(const StudiedRun& run, std::ostream& out) {
  // The leading newline separates this table from the extremes table above it.
  out << "\n"
      << alignLeft("Spread", kLabelWidth) << column("min", 12) << column("q1", 12)
      << column("median", 12) << column("q3", 12) << column("max", 12) << "\n";
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    if (!statistics) continue;
    const Quartiles& spread = statistics->shownSpread;
    out << alignLeft(traitsOf(m).title, kLabelWidth) << column(figureText(spread.min), 12)
        << column(figureText(spread.lowerQuartile), 12) << column(figureText(spread.median), 12)
        << column(figureText(spread.upperQuartile), 12) << column(figureText(spread.max), 12)
        << "\n";
  }
}

// The slowest workers of each phase, slowest first, with their rates.
void showSlowest(const StudiedRun& run, const HostLabels& hosts, std::ostream& out) {
  // Rows are collected first, so the heading is printed only when at least one phase has slowest
  // workers.
  std::string lines;
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    // Phases that are absent or have no slowest workers contribute no row.
    if (!statistics || statistics->slowestWorkers.empty()) continue;
    std::string line = "  " + std::string(traitsOf(m).title) + ":";
    for (const WorkerFigure* worker : statistics->slowestWorkers) {
      // A comma follows every entry except the one whose pointer equals the list's last element.
      const std::string entry = workerText(*worker, hosts) + " (" +
                                figureText(shownRate(m, worker->figure)) + ")" +
                                (worker == statistics->slowestWorkers.back() ? "" : ",");
      // Wraps at 79 display columns. For example, a line of 70 columns and an entry of 12 need 70
      // + 1 + 12 = 83, so the line is flushed and a new one starts with three blanks, which the
      // joining blank makes four.
      if (displayWidth(line) + 1 + displayWidth(entry) > 79) {
        lines += line + "\n";
        line = "   ";
      }
      line += " " + entry;
    }
    lines += line + "\n";
  }
  if (lines.empty()) return;
  out << "\nSlowest workers of each phase (up to " << kSlowestShown << "), slowest first:\n"
      << lines;
}

// The whole names of hosts whose labels above are shortened.
void showHostNames(const ResultsRun& run, const ShownHosts& hosts, std::ostream& out) {
  // Prints nothing unless at least one of the two label sets has shortened some name.
  if (!hosts.ofWorkers.shortened() && !hosts.ofHosts.shortened()) return;
  // A set gives each host once, in sorted order, gathered from the workers of every cluster phase.
  std::set<std::string> names;
  for (const ClusterPhaseResult& phase : run.cluster) {
    for (const WorkerFigure& worker : phase.workers) names.insert(worker.host);
  }
  out << "\nHost names:\n";
  for (const std::string& name : names) {
    // Only hosts with a shortened label in either table are listed; the first column shows the
    // worker-table label.
    if (hosts.ofWorkers(name) == name && hosts.ofHosts(name) == name) continue;
    out << "  " << alignLeft(hosts.ofWorkers(name), kWorkerHostWidth + 2)
        << printable(name, 4 * name.size() + 1) << "\n";
  }
}

// Which figures failed: the single node's, and the workers' that the
// derived columns leave out.
void showFailedWorkers(const ResultsRun& run, std::ostream& out) {
  // Each phase adds at most two lines: one for the single node and one listing the failed worker
  // ranks.
  std::string list;
  for (Measurement m : kMeasurements) {
    if (run.singleNodeFailed(m)) {
      list += "\n  " + std::string(traitsOf(m).title) + ": the single node";
    }
    std::string ranks;
    for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
      // Ranks are joined with ", ", for example "3, 7".
      if (worker.failed()) ranks += (ranks.empty() ? "" : ", ") + std::to_string(worker.rank);
    }
    if (!ranks.empty()) list += "\n  " + std::string(traitsOf(m).title) + ": rank " + ranks;
  }
  // Nothing is printed when no measurement failed.
  if (list.empty()) return;
  out << "\nFailed measurements (see the warnings below): a worker's figures are in\n"
         "total, improv. and average as the run printed them, and left out of effic.,\n"
         "CV, Jain, slowest and fastest; the single node's rate is in improv. and effic."
      << list << "\n";
}

// Per host, for each phase: its workers, the sum and mean of their rates,
// and its slowest rank. Shown only when some host runs more than one
// worker: otherwise the hosts are the workers.
void showHosts(const StudiedRun& run, const HostLabels& labels, std::ostream& out) {
  // The heading is printed once, before the first phase that needs the table.
  bool shown = false;
  for (Measurement m : kMeasurements) {
    if (!run.phase(m)) continue;
    const std::vector<HostStatistics>& hosts = run.hosts(m);
    // A phase is skipped when its host count equals its worker count: 4 workers on 4 hosts are
    // skipped, while 4 workers on 2 hosts are shown.
    if (hosts.size() == run.cluster[index(m)].workers.size()) continue;
    if (!shown) {
      out << "\n"
          << alignLeft("Hosts", kLabelWidth) << alignLeft("host", kWorkerWidth)
          << column("workers", 8) << column("sum", 12) << column("mean", 12) << column("slowest", 8)
          << "\n";
      shown = true;
    }
    for (std::size_t h = 0; h < hosts.size(); ++h) {
      const HostStatistics& host = hosts[h];
      // The phase title appears only on the first host row of each phase; the following rows leave
      // the label blank.
      out << alignLeft(h == 0 ? traitsOf(m).title : "", kLabelWidth)
          << alignLeft(labels(host.host), kWorkerWidth)
          << column(
                 std::to_string(host.workers) +
                     (host.failedWorkers > 0 ? "+" + std::to_string(host.failedWorkers) + "!" : ""),
                 8)
          << column(figureText(host.workers > 0 ? host.shownSum : NAN), 12)
          << column(figureText(host.workers > 0 ? host.meanShown() : NAN), 12)
          << column(host.slowest ? std::to_string(host.slowest->rank) : "-", 8) << "\n";
    }
  }
  if (shown) {
    out << "  sum and mean in the units above, of the workers whose measurement did not\n"
           "  fail (n+k! counts k failed ones); slowest = its slowest rank\n";
  }
}

void showMissing(const ResultsRun& run, std::ostream& out) {
  // A complete run prints nothing; otherwise each missing part is listed under its own heading.
  if (run.complete()) return;
  out << "\nNot in the file, which is cut short:\n";
  if (!run.missingSingleNode().empty()) {
    out << "  single node: " << measurementList(run.missingSingleNode()) << "\n";
  }
  if (!run.missingClusterPhases().empty()) {
    out << "  cluster phases: " << measurementList(run.missingClusterPhases()) << "\n";
  }
}

void showWarnings(const ResultsRun& run, std::ostream& out) {
  // The heading appears only when the file recorded at least one warning.
  if (run.warnings.empty()) return;
  out << "\nWarnings in the file:\n";
  for (const std::string& warning : run.warnings)
    out << "  " << printable(warning, 4 * warning.size() + 1) << "\n";
}

// The tables of compare.
constexpr std::size_t kCompareLabelWidth = 34;
// Labels are clipped to 33 characters inside the 34-character column, which leaves a blank before
// the A values.
constexpr std::size_t kValueWidth = 12;

std::string valueText(const ComparedRow& row, double value) {
  // Follows the same rule as statisticText, but for compared rows: only integral counts are shown
  // whole.
  if (row.isCount() && value == std::floor(value)) return std::to_string(int(value));
  return row.ratioFigure ? ratioText(value) : figureText(value);
}

void textLine(std::ostream& out, const std::string& label, const std::string& a,
              const std::string& b, const std::string& ratio, const std::string& note) {
  // The columns are a 34-character label, two 12-character values and a 9-character ratio (67 in
  // all), then the note after two blanks.
  std::string line = alignLeft(clipped(label, kCompareLabelWidth - 1), kCompareLabelWidth) +
                     alignRight(a, kValueWidth) + alignRight(b, kValueWidth) +
                     alignRight(ratio, 9) + (note.empty() ? "" : "  " + note);
  // Trailing blanks are trimmed, for example when the ratio and note are empty. An all-blank line
  // gives npos + 1 = 0 and is cleared entirely.
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << "\n";
}

// For example, "16 processes, 15 workers", or "1 process, no workers" when there are no workers.
// The origin goes on a second line indented by three, under the text after "A: ".
std::string runLine(const ResultsRun& run) {
  const int workers = run.workerCount();
  const std::string size = workers == 0 ? "1 process, no workers"
                                        : std::to_string(run.processes) + " processes, " +
                                              std::to_string(workers) +
                                              (workers == 1 ? " worker" : " workers");
  return size + "\n   " + runOriginText(run);
}

// Why a phase is in neither run of a pair, or in one only.
std::string whyMissing(const ResultsRun& run) {
  // A phase missing from a run that has more than one process is put down to the file being cut
  // short.
  return run.processes == 1 ? "a run of one process has no workers" : "its file is cut short";
}

// The workers a run names: every phase names the same ones, as far as the
// file goes.
const std::vector<WorkerFigure>& namedWorkers(const ResultsRun& run) {
  // Takes the phase that lists the most workers; on a tie, max_element returns the first such
  // phase.
  const auto most = std::max_element(
      run.cluster.begin(), run.cluster.end(),
      [](const auto& x, const auto& y) { return x.workers.size() < y.workers.size(); });
  return most->workers;
}

void pairText(const Comparison& comparison, std::ostream& out) {
  // The pair layout reads only the first run of each side.
  const ResultsRun& a = *comparison.a[0];
  const ResultsRun& b = *comparison.b[0];
  const std::vector<ComparedRow>& rows = comparison.rows;
  const double threshold = comparison.threshold;
  out << "A: " << printable(a.file, 77) << "\n   " << runLine(a) << "\n"
      << "B: " << printable(b.file, 77) << "\n   " << runLine(b) << "\n";
  out << workersMatchedText(a, b);
  for (const std::string& warning : comparison.warnings()) {
    out << wrapped("Warning: " + warning + ".", 79, 2);
  }
  out << wrapped(changeSummaryText(comparison), 79, 0) << "\n";
  // The threshold is printed with %g as a percentage: 0.05 gives "5%".
  char legend[600];
  std::snprintf(legend, sizeof legend,
                "* marks a ratio B/A off 1 by more than %g%% and by more than the phase's\n"
                "  workers differ within either run (their larger CV); CV, Jain and figures\n"
                "  that include a failed measurement are never marked. Hosts are matched by\n"
                "  name. One pair of runs cannot tell noise from a change: for a verdict\n"
                "  with its confidence, compare sets (A1 A2 A3 A4 -- B1 B2 B3 B4).\n\n",
                threshold * 100);
  out << legend;
  // This header row labels the value and ratio columns for every row below it.
  textLine(out, "", "A", "B", "B/A", "");
  std::string group;
  for (const ComparedRow& row : rows) {
    // A heading prints whenever the group changes, so the rows of one group must be consecutive.
    if (row.group != group) {
      group = row.group;
      // Single-node groups get no blank line before their heading; cluster groups do.
      out << (row.scope == Scope::SingleNode ? "" : "\n") << group << "\n";
      if (row.scope != Scope::SingleNode) {
        const Measurement m = row.measurement;
        const bool inA = a.hasClusterPhase(m);
        const bool inB = b.hasClusterPhase(m);
        // The phase's absence is explained once, under the group heading, rather than on each row.
        if (!inA && !inB) {
          out << "  in neither file (A: " << (a.processes == 1 ? "one process" : "cut short")
              << ", B: " << (b.processes == 1 ? "one process" : "cut short") << ")\n";
        } else if (!inA || !inB) {
          out << "  not in " << (inA ? "B: " + whyMissing(b) : "A: " + whyMissing(a)) << "\n";
        }
      }
    }
    const Side& sideA = comparison.sideA(row);
    const Side& sideB = comparison.sideB(row);
    // Rows with no value on either side are left out.
    if (sideA.values.empty() && sideB.values.empty()) continue;
    // A single-node row missing from one side shows "-" in that side's column and says which side
    // lacks it.
    if (row.scope == Scope::SingleNode && (sideA.values.empty() || sideB.values.empty())) {
      textLine(out, "  " + row.label, sideA.values.empty() ? "-" : "",
               sideB.values.empty() ? "-" : "", "",
               std::string("not in ") + (sideA.values.empty() ? "A" : "B"));
      continue;
    }
    // A cluster row missing from one side is dropped unless it carries its own note.
    if (row.scope != Scope::SingleNode && (sideA.values.empty() || sideB.values.empty()) &&
        row.note.empty()) {
      continue;  // the phase is missing from one run, as said above
    }
    const bool both = !sideA.values.empty() && !sideB.values.empty();
    const Verdict& verdict = comparison.judge(row);
    const bool countRow = row.isCount();
    // The row's own note wins over the failure note, which wins over "*". A marked row therefore
    // shows "*" only when neither of the other two applies.
    std::string note = verdict.significant() ? "*" : "";
    if (!row.note.empty()) {
      note = row.note;
    } else if (row.includesFailure()) {
      note = "includes a failed measurement";
    }
    textLine(out, "  " + row.label, valueText(row, sideA.median), valueText(row, sideB.median),
             both && !countRow ? ratioText(ratioOf(sideA.median, sideB.median)) : "", note);
  }
}

// For example, "12.5  (11.9 .. 13.1, 4 runs)", or "not in these runs" when the side has no values.
std::string rangeText(const ComparedRow& row, const Side& side) {
  std::string text;
  if (side.values.empty()) {
    text = "not in these runs";
  } else {
    text = valueText(row, side.median) + "  (" + valueText(row, side.low) + " .. " +
           valueText(row, side.high) + ", " + std::to_string(side.values.size()) +
           (side.values.size() == 1 ? " run)" : " runs)");
  }
  if (side.failed > 0) {
    // 15 blanks align this line under the value that follows the 15-character "      A        "
    // prefix.
    text += "\n" + std::string(15, ' ') + std::to_string(side.failed) +
            (side.failed == 1 ? " run left out: it includes a failed measurement"
                              : " runs left out: they include a failed measurement");
  }
  return text;
}

// A figure of the whole run or of the single node: each side, the ratio
// of medians and the verdict.
void setsFigure(const Comparison& comparison, const ComparedRow& row, std::ostream& out) {
  const Side& sideA = comparison.sideA(row);
  const Side& sideB = comparison.sideB(row);
  out << "  " << printable(row.label, 76) << "\n"
      << "      A        " << rangeText(row, sideA) << "\n"
      << "      B        " << rangeText(row, sideB) << "\n";
  // Counts and rows that cannot be marked stop after the two ranges.
  if (row.isCount() || !row.markable) return;
  if (!sideA.values.empty() && !sideB.values.empty()) {
    out << "      medians  B/A " << ratioText(ratioOf(sideA.median, sideB.median)) << "\n";
  }
  const Verdict& verdict = comparison.judge(row);
  if (!verdict.words.empty()) {
    // The continuation indent of 15 keeps wrapped verdict text under its first word.
    out << wrapped("      verdict  " + verdict.words + controlNote(comparison, verdict), 79, 15);
  }
}

// Room for "worker 4095 @ " or "host " and " (mean)" around a host's label,
// which is never cut again; values of six digits.
constexpr std::size_t kMemberLabelWidth = kComparedHostWidth + 17;
constexpr std::size_t kMemberValueWidth = 9;

// A host's or a worker's figure on one line: each side's median, the
// estimate of B/A and its interval.
void setsMemberLine(const Comparison& comparison, const ComparedRow& row, std::ostream& out) {
  const Side& sideA = comparison.sideA(row);
  const Side& sideB = comparison.sideB(row);
  const Verdict& verdict = comparison.judge(row);
  std::string estimate;
  // "too few runs" comes first; a test whose interval low is NaN leaves the estimate empty.
  if (verdict.test && verdict.test->tooFew) {
    estimate = "too few runs";
  } else if (verdict.test && !std::isnan(verdict.test->low)) {
    const RankTest& test = *verdict.test;
    estimate = ratioText(test.estimate) + " [" + ratioText(test.low) + ", " + ratioText(test.high) +
               "]" +
               (!verdict.significant()              ? ""
                : verdict.decided == verdict.change ? " *"
                                                    : " (* not kept by the control)");
  }
  std::string note = row.note;
  // A count of left-out failed runs replaces the row's own note.
  if (sideA.failed + sideB.failed > 0) {
    note = std::to_string(sideA.failed + sideB.failed) + " failed left out";
  }
  std::string line =
      alignLeft("  " + clipped(row.label, kMemberLabelWidth - 3), kMemberLabelWidth) +
      alignRight(valueText(row, sideA.median), kMemberValueWidth) +
      alignRight(valueText(row, sideB.median), kMemberValueWidth) + "  " + estimate +
      (note.empty() ? "" : "  " + note);
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << "\n";
}

void setsText(const Comparison& comparison, std::ostream& out) {
  const Runs& a = comparison.a;
  const Runs& b = comparison.b;
  // Each side is printed under its name: the run count, then each run's file and its summary on
  // one line.
  for (const auto& [name, runs] : {std::pair{"A", &a}, std::pair{"B", &b}}) {
    out << name << ": " << runs->size() << (runs->size() == 1 ? " run" : " runs") << "\n";
    for (const StudiedRun* run : *runs) {
      std::string line = runLine(*run);
      // runLine's line break and indent become "; ", so each run's summary fits on a single line.
      line.replace(line.find("\n   "), 4, "; ");
      out << "   " << printable(run->file, 76) << "\n     " << printable(line, 74) << "\n";
    }
  }
  for (const std::string& warning : comparison.warnings()) {
    out << wrapped("Warning: " + warning + ".", 79, 2);
  }
  out << wrapped(changeSummaryText(comparison), 79, 0) << "\n";
  out << "Each figure: the median of each side's runs and their range. The verdict\n"
         "comes from the Mann-Whitney rank test: p is how often sets this far apart\n"
         "arise by chance from one setup. B/A is the median of the ratios of every B\n"
         "run to every A run, with its 95% confidence interval (CI); \"faster\" or\n"
         "\"slower\" only when that interval leaves out 1. Runs that include a failed\n"
         "measurement are left out; CV and Jain get no verdict. Interleave A and B\n"
         "runs, so that what drifts over time falls on both sides.\n";
  std::string group;
  bool memberHeading = false;
  for (const ComparedRow& row : comparison.rows) {
    if (row.group != group) {
      group = row.group;
      // Reset for each group, so every group that has host or worker rows gets its own member
      // heading.
      memberHeading = false;
      out << "\n" << group << "\n";
    }
    // Rows that hold no value print nothing, though their group heading has already been printed.
    if (row.holdsNoValue()) continue;
    if (row.scope == Scope::Host || row.scope == Scope::Rank) {
      if (!memberHeading) {
        out << alignLeft("  per host and worker, medians", kMemberLabelWidth)
            << alignRight("A", kMemberValueWidth) << alignRight("B", kMemberValueWidth)
            << "  B/A [95% CI]\n";
        memberHeading = true;
      }
      setsMemberLine(comparison, row, out);
    } else {
      setsFigure(comparison, row, out);
    }
  }
}

}  // namespace

namespace {

std::string figuresText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " figure" : " figures");
}

}  // namespace

std::string changeSummaryText(const Comparison& comparison) {
  const ChangeSummary& s = comparison.changes;
  // For example, "Changes: 2 of 40 figures slower, 1 faster".
  std::string text = "Changes: " + std::to_string(s.slower) + " of " + figuresText(s.compared) +
                     " slower, " + std::to_string(s.faster) + " faster";
  // One pair of runs has no significance test, so the summary states the threshold instead of test
  // counts.
  if (comparison.pair()) {
    char threshold[32];
    std::snprintf(threshold, sizeof threshold, "%g%%", comparison.threshold * 100);
    return text + " (off by more than " + threshold +
           " and the phase's spread). One pair has no test of chance.";
  }
  // Sets with no testable figure end here, before any chance estimate.
  if (s.tested == 0) return text + ": too few runs to test any figure.";
  char chance[64];
  // The expected number of chance flags is printed to one decimal place.
  std::snprintf(chance, sizeof chance, "%.1f", s.expectedByChance);
  return text + ". Of " + std::to_string(s.tested) + " tests, each at 5% or at the most its " +
         "runs allow, about " + chance +
         " would flag a figure by chance alone when nothing changed. After the "
         "Benjamini-Hochberg control (false discoveries at 5%), " +
         std::to_string(s.slowerDecided) + " slower and " + std::to_string(s.fasterDecided) +
         " faster stand; --fail-if acts on these.";
}

// Workers are keyed by rank and host, with one flag per side. For example, A with ranks 1 to 4 on
// h1 and B with ranks 1 to 3 on h1 plus rank 4 on h2 give 3 in both, 1 only in A and 1 only in B.
std::string workersMatchedText(const ResultsRun& a, const ResultsRun& b) {
  std::map<WorkerKey, std::pair<bool, bool>> matched;
  for (const WorkerFigure& worker : namedWorkers(a))
    matched[{worker.rank, worker.host}].first = true;
  for (const WorkerFigure& worker : namedWorkers(b))
    matched[{worker.rank, worker.host}].second = true;
  int both = 0;
  int onlyA = 0;
  int onlyB = 0;
  for (const auto& [key, in] : matched)
    (in.first && in.second ? both : in.first ? onlyA : onlyB) += 1;
  std::string text = "Workers matched by rank and host: " + std::to_string(both) + " in both";
  if (onlyA > 0) text += ", " + std::to_string(onlyA) + " only in A";
  if (onlyB > 0) text += ", " + std::to_string(onlyB) + " only in B";
  text += ".\n";
  if (onlyA > 0 || onlyB > 0)
    text += "Totals, averages and spreads cover each run's own workers.\n";
  return text;
}

std::string controlNote(const Comparison& comparison, const Verdict& verdict) {
  // No note is added when the control's decision equals the test's change.
  if (verdict.change == verdict.decided) return "";
  return " (not kept by the control over all " + std::to_string(comparison.changes.tested) +
         " tests)";
}

std::string runOriginText(const ResultsRun& run) {
  // An empty origin host is the only case reported as unknown.
  if (run.origin.host.empty()) return "Started: unknown (the file has been renamed)";
  std::string started = run.origin.started;
  // Every 'T' in the start text becomes a blank, so a timestamp with a T between the date and the
  // time reads with a space.
  std::replace(started.begin(), started.end(), 'T', ' ');
  return "Started: " + started + " on " + printable(run.origin.host, 50);
}

void showTable(const StudiedRun& run, std::ostream& out) {
  // The header names the coordinator alone when there are no workers.
  const int workers = run.workerCount();
  if (workers == 0) {
    out << "Run of 1 process: the coordinator alone\n";
  } else {
    out << "Run of " << run.processes << " processes: the coordinator and " << workers
        << (workers == 1 ? " worker" : " workers") << "\n";
  }
  out << runOriginText(run) << "\n";
  out << "File: " << printable(run.file, 74) << "\n\n";
  showSingleNode(run, out);
  if (workers == 0) {
    out << "\nNo cluster phases: a run of one process has no workers.\n";
  } else if (run.missingClusterPhases().size() < kMeasurementCount) {
    out << "\n";
    showPhaseSummaries(run, out);
    out << "  total and average in the units above; improv. = total / single node,\n"
           "  effic. = average / single node; CV = standard deviation / mean of the\n"
           "  workers' rates; Jain = fairness index, 1 when all workers are equal\n\n";
    // Built once here and shared, so the worker tables, the hosts' table and the names list all
    // use the same labels.
    const ShownHosts hosts(run);
    showExtremes(run, hosts.ofWorkers, out);
    showSpread(run, out);
    showSlowest(run, hosts.ofWorkers, out);
    showHosts(run, hosts.ofHosts, out);
    showHostNames(run, hosts, out);
    showFailedWorkers(run, out);
  }
  // Missing parts and warnings print for every run, including runs of one process.
  showMissing(run, out);
  showWarnings(run, out);
}

// The whole names of the hosts whose labels in the rows are shortened.
void comparedHostNames(const Comparison& comparison, std::ostream& out) {
  // Nothing is printed unless some host label was shortened.
  if (!comparison.hostLabels.shortened()) return;
  std::set<std::string> names;
  for (const ComparedRow& row : comparison.rows) {
    // Only rows that name a host whose label differs from its full name are collected, each host
    // once.
    if (!row.host.empty() && comparison.hostLabels(row.host) != row.host) names.insert(row.host);
  }
  out << "\nHost names:\n";
  for (const std::string& name : names) {
    out << "  " << alignLeft(comparison.hostLabels(name), kComparedHostWidth + 2)
        << printable(name, 4 * name.size() + 1) << "\n";
  }
}

void comparisonText(const Comparison& comparison, std::ostream& out) {
  if (comparison.pair()) {
    pairText(comparison, out);
  } else {
    setsText(comparison, out);
  }
  // The host names follow either layout, since both use comparison.hostLabels.
  comparedHostNames(comparison, out);
}

void showTables(const Runs& runs, std::ostream& out) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // A 79-dash rule separates each run from the one before it, never printed before the first
    // run.
    if (i > 0) out << "\n" << std::string(79, '-') << "\n\n";
    showTable(*runs[i], out);
  }
}

std::unique_ptr<Writer> textWriter() {
  // The writer receives the table and comparison renderers as its two entry points.
  return std::make_unique<PairedWriter>(showTables, comparisonText);
}

}  // namespace quelvaric::tool
