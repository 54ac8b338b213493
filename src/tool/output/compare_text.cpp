// compare for people: a pair of runs figure by figure, or two sets with
// each figure's verdict.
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

// The tables of compare.
constexpr std::size_t kCompareLabelWidth = 34;
// The A and B columns are each right-aligned in this many characters; with the 34 of the label and
// the 9 of the B/A column, a line runs to 67 characters before its note.
constexpr std::size_t kValueWidth = 12;

// A count row whose value is whole prints as a plain integer, so 3.0 gives "3". A fractional
// count, and every other row, goes through ratioText when the row is a ratio figure and through
// figureText otherwise.
std::string valueText(const ComparedRow& row, double value) {
  if (row.isCount() && value == std::floor(value)) return std::to_string(int(value));
  return row.ratioFigure ? ratioText(value) : figureText(value);
}

// The label is clipped to one less than its column, so at least one blank always parts it from the
// A value. The note, when there is one, follows the ratio after two blanks.
void textLine(std::ostream& out, const std::string& label, const std::string& a,
              const std::string& b, const std::string& ratio, const std::string& note) {
  std::string line = alignLeft(clipped(label, kCompareLabelWidth - 1), kCompareLabelWidth) +
                     alignRight(a, kValueWidth) + alignRight(b, kValueWidth) +
                     alignRight(ratio, 9) + (note.empty() ? "" : "  " + note);
  // Drops the blanks that right-aligned empty columns leave, so a row with no ratio or note ends
  // at its last value. On an all-blank line, find_last_not_of gives npos, and npos + 1 wraps to 0,
  // which erases the whole line.
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << "\n";
}

// A run without workers is described as one process. Otherwise the process and worker counts are
// given, with "worker" for exactly one. The origin follows on a second line indented three blanks;
// setsText folds that back into one line.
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
  // A run of one process has no cluster phases at all, so the absence is expected. Any larger run
  // that lacks a phase is reported as cut short.
  return run.processes == 1 ? "a run of one process has no workers" : "its file is cut short";
}

// The workers a run names: every phase names the same ones, as far as the
// file goes.
const std::vector<WorkerFigure>& namedWorkers(const ResultsRun& run) {
  // Takes the phase with the most workers, since a file cut short can leave later phases with
  // fewer. With a tie, max_element keeps the first such phase. The result is dereferenced, so
  // run.cluster must hold at least one phase.
  const auto most = std::max_element(
      run.cluster.begin(), run.cluster.end(),
      [](const auto& x, const auto& y) { return x.workers.size() < y.workers.size(); });
  return most->workers;
}

// Only the first run of each side is read. The header gives each file and its size, then the
// worker match, warnings and change summary, then the legend. After that comes one line per row,
// under a heading for each new group.
void pairText(const Comparison& comparison, std::ostream& out) {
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
  // The legend with the threshold filled in: a threshold of 0.05 prints through %g as "5%".
  char legend[600];
  std::snprintf(legend, sizeof legend,
                "* marks a ratio B/A off 1 by more than %g%% and by more than the phase's\n"
                "  workers differ within either run (their larger CV); CV, Jain and figures\n"
                "  that include a failed measurement are never marked. Hosts are matched by\n"
                "  name. One pair of runs cannot tell noise from a change: for a verdict\n"
                "  with its confidence, compare sets (A1 A2 A3 A4 -- B1 B2 B3 B4).\n\n",
                threshold * 100);
  out << legend;
  // The column heads sit on an empty label, so they line up over the value columns of every row
  // below.
  textLine(out, "", "A", "B", "B/A", "");
  std::string group;
  for (const ComparedRow& row : rows) {
    // Rows come grouped, and a heading is printed each time the group changes. Cluster groups get
    // a blank line before them and single-node groups do not. Only cluster groups say when their
    // phase is missing from a run.
    if (row.group != group) {
      group = row.group;
      out << (row.scope == Scope::SingleNode ? "" : "\n") << group << "\n";
      if (row.scope != Scope::SingleNode) {
        const Measurement m = row.measurement;
        const bool inA = a.hasClusterPhase(m);
        const bool inB = b.hasClusterPhase(m);
        // When neither run has the phase, each side gives its own reason: one process, or cut
        // short.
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
    // A row with no value on either side prints nothing under its heading.
    if (sideA.values.empty() && sideB.values.empty()) continue;
    // A single-node figure missing from one side still gets a line. It shows "-" for the absent
    // value and names the run that lacks it.
    if (row.scope == Scope::SingleNode && (sideA.values.empty() || sideB.values.empty())) {
      textLine(out, "  " + row.label, sideA.values.empty() ? "-" : "",
               sideB.values.empty() ? "-" : "", "",
               std::string("not in ") + (sideA.values.empty() ? "A" : "B"));
      continue;
    }
    // A cluster row missing from one side was already explained under the heading, so it is
    // skipped unless it carries its own note.
    if (row.scope != Scope::SingleNode && (sideA.values.empty() || sideB.values.empty()) &&
        row.note.empty()) {
      continue;  // the phase is missing from one run, as said above
    }
    const bool both = !sideA.values.empty() && !sideB.values.empty();
    const Verdict& verdict = comparison.judge(row);
    const bool countRow = row.isCount();
    // The note is chosen in this order: the row's own note, then the failure remark, and only
    // otherwise the "*" of a significant verdict. A row with a note or a failure therefore never
    // shows the star.
    std::string note = verdict.significant() ? "*" : "";
    if (!row.note.empty()) {
      note = row.note;
    } else if (row.includesFailure()) {
      note = "includes a failed measurement";
    }
    // Count rows, and rows with a side missing, print no ratio. Every other row shows ratioOf of
    // the two medians, B over A.
    textLine(out, "  " + row.label, valueText(row, sideA.median), valueText(row, sideB.median),
             both && !countRow ? ratioText(ratioOf(sideA.median, sideB.median)) : "", note);
  }
}

// Gives a side's median, then its low and high and its run count, ending "1 run)" or "3 runs)".
// Failed runs that were left out are counted on a second line indented 15 blanks. That lines the
// count up under the text after the "      A        " prefix, which is 15 characters wide.
std::string rangeText(const ComparedRow& row, const Side& side) {
  std::string text;
  if (side.values.empty()) {
    text = "not in these runs";
  } else {
    text = valueText(row, side.median) + "  (" + valueText(row, side.low) + " .. " +
           valueText(row, side.high) + ", " + std::to_string(side.values.size()) +
           (side.values.size() == 1 ? " run)" : " runs)");
  }
  // Even an empty side reports how many runs were left out, so "not in these runs" can be followed
  // by that count.
  if (side.failed > 0) {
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
  // Count rows and rows that are not markable stop after the two ranges, with no ratio of medians
  // and no verdict.
  if (row.isCount() || !row.markable) return;
  if (!sideA.values.empty() && !sideB.values.empty()) {
    out << "      medians  B/A " << ratioText(ratioOf(sideA.median, sideB.median)) << "\n";
  }
  const Verdict& verdict = comparison.judge(row);
  // An empty verdict text prints nothing. controlNote adds its remark only when the control
  // decided differently from the test.
  if (!verdict.words.empty()) {
    out << wrapped("      verdict  " + verdict.words + controlNote(comparison, verdict), 79, 15);
  }
}

// Room for "worker 4095 @ " or "host " and " (mean)" around a host's label,
// which is never cut again; values of six digits.
constexpr std::size_t kMemberLabelWidth = kComparedHostWidth + 17;
// A column of nine characters fits a value of six digits with room to spare.
constexpr std::size_t kMemberValueWidth = 9;

// A host's or a worker's figure on one line: each side's median, the
// estimate of B/A and its interval.
void setsMemberLine(const Comparison& comparison, const ComparedRow& row, std::ostream& out) {
  const Side& sideA = comparison.sideA(row);
  const Side& sideB = comparison.sideB(row);
  const Verdict& verdict = comparison.judge(row);
  std::string estimate;
  // The estimate column depends on the test. It reads "too few runs" when the test says so. It
  // stays empty without a test, or when the interval's low is NaN. Otherwise it shows the estimate
  // and its interval. A significant change adds " *" when the control kept it, and a remark when
  // the control did not.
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
  // Failed runs left out on either side replace the row's note with their total: 1 on A and 2 on B
  // gives "3 failed left out".
  if (sideA.failed + sideB.failed > 0) {
    note = std::to_string(sideA.failed + sideB.failed) + " failed left out";
  }
  // The label is clipped to its width less three. The "  " prefix then leaves at least one blank
  // before the A column.
  std::string line =
      alignLeft("  " + clipped(row.label, kMemberLabelWidth - 3), kMemberLabelWidth) +
      alignRight(valueText(row, sideA.median), kMemberValueWidth) +
      alignRight(valueText(row, sideB.median), kMemberValueWidth) + "  " + estimate +
      (note.empty() ? "" : "  " + note);
  // Trailing blanks are dropped, so a line with no estimate ends at its B value.
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << "\n";
}

void setsText(const Comparison& comparison, std::ostream& out) {
  const Runs& a = comparison.a;
  const Runs& b = comparison.b;
  // Each side is listed under its letter, with its run count and each run's file and description.
  for (const auto& [name, runs] : {std::pair{"A", &a}, std::pair{"B", &b}}) {
    out << name << ": " << runs->size() << (runs->size() == 1 ? " run" : " runs") << "\n";
    for (const StudiedRun* run : *runs) {
      std::string line = runLine(*run);
      // Folds runLine's second line onto the first with "; ". runLine always contains "\n   ", so
      // the find succeeds.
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
  // The column heading for host and worker rows is printed once per group, before its first such
  // row. The flag is reset whenever a new group starts.
  bool memberHeading = false;
  for (const ComparedRow& row : comparison.rows) {
    if (row.group != group) {
      group = row.group;
      memberHeading = false;
      out << "\n" << group << "\n";
    }
    // Rows holding no value are skipped, but their group heading has already been printed.
    if (row.holdsNoValue()) continue;
    // Host and rank rows take one compact line each. Figures of the whole run or of the single
    // node take several lines.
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

std::string figuresText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " figure" : " figures");
}

}  // namespace

// A pair reports its counts against the threshold and states that it has no test of chance. Sets
// with nothing tested say so. Otherwise the text adds the number of flags expected by chance and
// the counts that stand after the control. It begins like "Changes: 2 of 14 figures slower, 1
// faster".
std::string changeSummaryText(const Comparison& comparison) {
  const ChangeSummary& s = comparison.changes;
  std::string text = "Changes: " + std::to_string(s.slower) + " of " + figuresText(s.compared) +
                     " slower, " + std::to_string(s.faster) + " faster";
  if (comparison.pair()) {
    char threshold[32];
    std::snprintf(threshold, sizeof threshold, "%g%%", comparison.threshold * 100);
    return text + " (off by more than " + threshold +
           " and the phase's spread). One pair has no test of chance.";
  }
  if (s.tested == 0) return text + ": too few runs to test any figure.";
  char chance[64];
  // The expected number of chance flags is printed with one decimal, such as "0.7".
  std::snprintf(chance, sizeof chance, "%.1f", s.expectedByChance);
  return text + ". Of " + std::to_string(s.tested) + " tests, each at 5% or at the most its " +
         "runs allow, about " + chance +
         " would flag a figure by chance alone when nothing changed. After the "
         "Benjamini-Hochberg control (false discoveries at 5%), " +
         std::to_string(s.slowerDecided) + " slower and " + std::to_string(s.fasterDecided) +
         " faster stand; --fail-if acts on these.";
}

// Workers are keyed by rank and host, taken from the fullest phase of each run. If A has ranks 1
// and 2 on host x, and B has ranks 1, 2 and 3 there, the text gives 2 in both and 1 only in B. It
// then adds the line saying that totals cover each run's own workers.
std::string workersMatchedText(const ResultsRun& a, const ResultsRun& b) {
  std::map<WorkerKey, std::pair<bool, bool>> matched;
  for (const WorkerFigure& worker : namedWorkers(a))
    matched[{worker.rank, worker.host}].first = true;
  for (const WorkerFigure& worker : namedWorkers(b))
    matched[{worker.rank, worker.host}].second = true;
  int both = 0;
  int onlyA = 0;
  int onlyB = 0;
  // Each key adds one to exactly one counter: both, only A, or only B.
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
  // No remark is given when the control's decision equals the change before the control. Otherwise
  // the remark names how many tests the control ran over.
  if (verdict.change == verdict.decided) return "";
  return " (not kept by the control over all " + std::to_string(comparison.changes.tested) +
         " tests)";
}

// The whole names of the hosts whose labels in the rows are shortened.
void comparedHostNames(const Comparison& comparison, std::ostream& out) {
  // When no label was shortened, there is no list of host names to print.
  if (!comparison.hostLabels.shortened()) return;
  std::set<std::string> names;
  for (const ComparedRow& row : comparison.rows) {
    // Only hosts whose label differs from their name are listed. The set sorts them and drops a
    // host that appears on many rows.
    if (!row.host.empty() && comparison.hostLabels(row.host) != row.host) names.insert(row.host);
  }
  out << "\nHost names:\n";
  for (const std::string& name : names) {
    // Each shortened label is followed by the full name, whose print width is tied to the name's
    // own length rather than to a column.
    out << "  " << alignLeft(comparison.hostLabels(name), kComparedHostWidth + 2)
        << printable(name, 4 * name.size() + 1) << "\n";
  }
}

void comparisonText(const Comparison& comparison, std::ostream& out) {
  // A pair and sets take different layouts, and the list of host names follows either one.
  if (comparison.pair()) {
    pairText(comparison, out);
  } else {
    setsText(comparison, out);
  }
  comparedHostNames(comparison, out);
}

}  // namespace quelvaric::tool
