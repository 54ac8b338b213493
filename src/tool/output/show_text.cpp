// show for people: the tables of a run on an 80-column terminal.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "tool/output/context_text.h"
#include "tool/output/views.h"
#include "tool/output/writer.h"
#include "tool/statistics/host_labels.h"
#include "tool/statistics/phase_statistic_table.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// The tables of show.

constexpr std::size_t kLabelWidth = 16;
// Width of the rank @ host column; the hosts table's labels get one less, so a blank stays before
// the next column.
constexpr std::size_t kWorkerWidth = 18;

// Four rank digits, " @ " and 11 characters of host add up to 4 + 3 + 11 = 18, kWorkerWidth.
constexpr std::size_t kWorkerHostWidth = 11;  // after a rank of up to four digits

// The host labels of one run's tables: in the rank @ host column, and in
// the table of hosts.
struct ShownHosts {
  // Both label sets are built from this run alone: one within 11 characters for rank @ host, one
  // within 17 for the hosts table.
  explicit ShownHosts(const StudiedRun& run)
      : ofWorkers(hostLabelsOf({&run}, kWorkerHostWidth)),
        ofHosts(hostLabelsOf({&run}, kWorkerWidth - 1)) {}
  HostLabels ofWorkers;
  HostLabels ofHosts;
};

std::string workerText(const WorkerFigure& worker, const HostLabels& hosts) {
  // Rank 12 on a host labelled "n01" gives "12 @ n01".
  return std::to_string(worker.rank) + " @ " + hosts(worker.host);
}

// A right-aligned column that keeps at least one blank before it, so that
// an unusually long figure shifts the row instead of joining its neighbour.
std::string column(const std::string& text, std::size_t width) {
  // A 12-character figure in a 12-wide column comes out as 13 characters, shifting the rest of the
  // row by one.
  return text.size() < width ? alignRight(text, width) : " " + text;
}

// A failed measurement's rate is marked where it stands.
void showSingleNode(const ResultsRun& run, std::ostream& out) {
  out << alignLeft("Single node", kLabelWidth) << column("elapsed (s)", 12) << column("rate", 12)
      << "  unit\n";
  bool anyFailed = false;
  for (Measurement m : kMeasurements) {
    if (!run.hasSingleNode(m)) continue;
    const Figure& figure = *run.singleNode[index(m)];
    const bool failed = run.singleNodeFailed(m);
    anyFailed = anyFailed || failed;
    // The "!" goes inside the column, so a failed rate such as "1.5!" stays right-aligned with the
    // others; anyFailed lets the footnote print once.
    out << alignLeft(traitsOf(m).title, kLabelWidth) << column(figureText(figure.elapsed), 12)
        << column(figureText(shownRate(m, figure)) + (failed ? "!" : ""), 12) << "  "
        << traitsOf(m).unit().shown << "\n";
  }
  if (anyFailed) out << "  ! a failed measurement: see the failed measurements below\n";
}

// A statistic's value as people read it: a count whole, a ratio with
// three decimals, a figure with six digits.
std::string statisticText(const PhaseStatisticTraits& statistic, double value) {
  // The same rule as in the Markdown tables: a whole count as an integer.
  if (statistic.count && value == std::floor(value)) return std::to_string(int(value));
  return statistic.ratioFigure ? ratioText(value) : figureText(value);
}

// A column per statistic; totals and averages are in the units of the
// single-node table.
void showPhaseSummaries(const StudiedRun& run, std::ostream& out) {
  out << alignLeft("Cluster", kLabelWidth);
  for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
    // Each statistic brings its own width, used for its heading and its cells alike.
    out << column(statistic.heading, statistic.width);
  }
  out << "\n";
  bool anyFailed = false;
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    if (!statistics) continue;
    out << alignLeft(traitsOf(m).title, kLabelWidth);
    const int failed = statistics->failedWorkers;
    for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
      std::string text = statisticText(statistic, statistic.value(*statistics, m));
      // The figures that take in a failed measurement are marked where they
      // stand, as the hosts' table counts them.
      if (failed > 0 && statistic.count) {
        // Eight workers of which two failed give "6+2!": those that did not fail plus those that
        // did. Being the first branch, a count column never gets a second "!".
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
  // One footnote for the whole table, only when some cell was marked.
  if (anyFailed) {
    out << "  ! takes in a failed measurement, a worker's or the single node's (n+k!\n"
           "  counts k failed workers): see the failed measurements below\n";
  }
}

std::string extremeText(const WorkerFigure* worker, Measurement m, const HostLabels& hosts) {
  // With no such worker, a dash fills the rate column and two blanks stand for the gap, leaving
  // the rank @ host part empty.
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
    // The slowest part is padded to 14 + 18 = 32, the 12-wide rate, two blanks and the worker
    // column, so fastest starts where its heading does.
    out << alignLeft(traitsOf(m).title, kLabelWidth)
        << alignLeft(extremeText(statistics->slowest, m, hosts), 14 + kWorkerWidth)
        << extremeText(statistics->fastest, m, hosts) << "\n";
  }
}

// The workers' rates of each phase by their quartiles, in the units above.
void showSpread(const StudiedRun& run, std::ostream& out) {
  out << "\n"
      << alignLeft("Spread", kLabelWidth) << column("min", 12) << column("q1", 12)
      << column("median", 12) << column("q3", 12) << column("max", 12) << "\n";
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    if (!statistics) continue;
    const Quartiles& spread = statistics->shownSpread;
    // shownSpread is in the same units as the rates above.
    out << alignLeft(traitsOf(m).title, kLabelWidth) << column(figureText(spread.min), 12)
        << column(figureText(spread.lowerQuartile), 12) << column(figureText(spread.median), 12)
        << column(figureText(spread.upperQuartile), 12) << column(figureText(spread.max), 12)
        << "\n";
  }
}

// The slowest workers of each phase, slowest first, with their rates.
void showSlowest(const StudiedRun& run, const HostLabels& hosts, std::ostream& out) {
  // Lines are gathered first so the heading prints only when some phase lists slowest workers.
  std::string lines;
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    if (!statistics || statistics->slowestWorkers.empty()) continue;
    std::string line = "  " + std::string(traitsOf(m).title) + ":";
    for (const WorkerFigure* worker : statistics->slowestWorkers) {
      // A comma after every entry but the last, found by comparing against the pointer at back().
      const std::string entry = workerText(*worker, hosts) + " (" +
                                figureText(shownRate(m, worker->figure)) + ")" +
                                (worker == statistics->slowestWorkers.back() ? "" : ",");
      // Display width, not byte count, so a multi-byte host name is measured as shown; an entry
      // that would pass column 79 starts a new line, indented three blanks plus the one added
      // before each entry.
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
  // Shown only when either label set shortened some name.
  if (!hosts.ofWorkers.shortened() && !hosts.ofHosts.shortened()) return;
  // A set, so each host appears once, in sorted order, though it serves many phases.
  std::set<std::string> names;
  for (const ClusterPhaseResult& phase : run.cluster) {
    for (const WorkerFigure& worker : phase.workers) names.insert(worker.host);
  }
  out << "\nHost names:\n";
  for (const std::string& name : names) {
    // A name left whole by both label sets needs no line; the others show the short label, padded
    // to 13, then the escaped whole name.
    if (hosts.ofWorkers(name) == name && hosts.ofHosts(name) == name) continue;
    out << "  " << alignLeft(hosts.ofWorkers(name), kWorkerHostWidth + 2)
        << printable(name, 4 * name.size() + 1) << "\n";
  }
}

// Which figures failed: the single node's, and the workers' that the
// derived columns leave out.
void showFailedWorkers(const ResultsRun& run, std::ostream& out) {
  std::string list;
  for (Measurement m : kMeasurements) {
    if (run.singleNodeFailed(m)) {
      list += "\n  " + std::string(traitsOf(m).title) + ": the single node";
    }
    std::string ranks;
    for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
      // Ranks joined by ", " in the order the workers stand in the phase.
      if (worker.failed()) ranks += (ranks.empty() ? "" : ", ") + std::to_string(worker.rank);
    }
    if (!ranks.empty()) list += "\n  " + std::string(traitsOf(m).title) + ": rank " + ranks;
  }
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
  bool shown = false;
  for (Measurement m : kMeasurements) {
    if (!run.phase(m)) continue;
    const std::vector<HostStatistics>& hosts = run.hosts(m);
    // When the host count equals the worker count, each host runs one worker and the phase is
    // skipped; the heading prints only before the first phase shown.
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
      // The phase's title only on its first host's row.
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
  // A complete run adds nothing.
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
  if (run.warnings.empty()) return;
  out << "\nWarnings in the file:\n";
  for (const std::string& warning : run.warnings)
    out << "  " << printable(warning, 4 * warning.size() + 1) << "\n";
}

}  // namespace

std::string runOriginText(const ResultsRun& run) {
  // An empty host means no origin is known.
  if (run.origin.host.empty()) return "Started: unknown (the file has been renamed)";
  std::string started = run.origin.started;
  // The 'T' between date and time of an ISO 8601 timestamp becomes a blank.
  std::replace(started.begin(), started.end(), 'T', ' ');
  return "Started: " + started + " on " + printable(run.origin.host, 50);
}

void showTable(const StudiedRun& run, std::ostream& out) {
  const int workers = run.workerCount();
  // No workers means the coordinator ran alone, so the process count is written as 1.
  if (workers == 0) {
    out << "Run of 1 process: the coordinator alone\n";
  } else {
    out << "Run of " << run.processes << " processes: the coordinator and " << workers
        << (workers == 1 ? " worker" : " workers") << "\n";
  }
  out << runOriginText(run) << "\n";
  out << "File: " << printable(run.file, 74) << "\n";
  if (run.context) {
    for (const auto& [label, text] : contextLines(*run.context)) {
      std::string line = label;
      line.append(": ").append(text);
      // Each context line is wrapped at 79 columns, with continuation lines indented four.
      out << wrapped(line, 79, 4);
    }
  }
  out << "\n";
  showSingleNode(run, out);
  if (workers == 0) {
    out << "\nNo cluster phases: a run of one process has no workers.\n";
  } else if (run.missingClusterPhases().size() < kMeasurementCount) {
    out << "\n";
    showPhaseSummaries(run, out);
    out << wrapped("  " + statisticsLegend(), 79, 2) << "\n";
    // Labels are computed once: ofWorkers serves the extremes and slowest lists, ofHosts the hosts
    // table, and both serve the host names.
    const ShownHosts hosts(run);
    showExtremes(run, hosts.ofWorkers, out);
    showSpread(run, out);
    showSlowest(run, hosts.ofWorkers, out);
    showHosts(run, hosts.ofHosts, out);
    showHostNames(run, hosts, out);
    showFailedWorkers(run, out);
  }
  // Missing parts and warnings print even for a coordinator alone.
  showMissing(run, out);
  showWarnings(run, out);
}

void showTables(const Runs& runs, std::ostream& out) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Runs after the first are set off by a rule of 79 dashes, the width every table keeps within.
    if (i > 0) out << "\n" << std::string(79, '-') << "\n\n";
    showTable(*runs[i], out);
  }
}

std::unique_ptr<Writer> textWriter() {
  // showTables handles runs and comparisonText handles comparisons.
  return std::make_unique<PairedWriter>(showTables, comparisonText);
}

}  // namespace quelvaric::tool
