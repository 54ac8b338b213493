/*
 * Writes the plain-text view of one run for an 80-column terminal. showTable prints the header,
 * the single-node table and, when at least one cluster phase is present, the phase summaries,
 * extremes, per-host sums and failed workers, and then what is missing and any warnings. Each
 * cluster table calls phaseStatistics again for each measurement and skips phases that return
 * nothing. Widths are fixed, and column() keeps one blank before every figure, so a figure that is
 * too wide shifts its row rather than merging with the next column.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/phase_statistics.h"
#include "analysis/result_views.h"
#include "analysis/text_format.h"

namespace quelvaric::analysis {
namespace {

constexpr std::size_t kLabelWidth = 16;
constexpr std::size_t kWorkerWidth = 18;

// Example: rank 3 gives the prefix "3 @ " of 4 characters, so the host is clipped to 18 - 4 = 14
// characters.
std::string workerText(const WorkerFigure& worker) {
  const std::string rank = std::to_string(worker.rank) + " @ ";
  return rank + clipped(worker.host, kWorkerWidth - rank.size());
}

// A right-aligned column that keeps at least one blank before it, so that
// an unusually long figure shifts the row instead of joining its neighbour.
std::string column(const std::string& text, std::size_t width) {
  // Example: "12.5" at width 12 is right-aligned, while a 12-character text becomes 13 characters
  // with a blank in front.
  return text.size() < width ? alignRight(text, width) : " " + text;
}

void showSingleNode(const ResultsRun& run, std::ostream& out) {
  out << alignLeft("Single node", kLabelWidth) << column("elapsed (s)", 12) << column("rate", 12)
      << "  unit\n";
  for (Measurement m : kMeasurements) {
    if (!run.hasSingleNode(m)) continue;
    const Figure& figure = *run.singleNode[index(m)];
    out << alignLeft(traitsOf(m).title, kLabelWidth) << column(figureText(figure.elapsed), 12)
        << column(figureText(shownRate(m, figure)), 12) << "  " << traitsOf(m).unit.shown << "\n";
  }
}

// Totals and averages are in the units of the single-node table.
void showPhaseSummaries(const ResultsRun& run, std::ostream& out) {
  out << alignLeft("Cluster", kLabelWidth) << column("workers", 8) << column("total", 12)
      << column("improv.", 10) << column("average", 12) << column("effic.", 8) << column("CV", 7)
      << column("Jain", 7) << "\n";
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics> statistics = phaseStatistics(run, m);
    if (!statistics) continue;
    out << alignLeft(traitsOf(m).title, kLabelWidth)
        << column(std::to_string(statistics->workers), 8)
        << column(figureText(isThroughput(m) ? statistics->totalMegabytes : statistics->total), 12)
        << column(ratioText(statistics->improvement), 10)
        << column(figureText(statistics->average), 12)
        << column(ratioText(statistics->efficiency), 8)
        << column(ratioText(statistics->coefficientOfVariation), 7)
        << column(ratioText(statistics->fairness), 7) << "\n";
  }
}

std::string extremeText(const WorkerFigure* worker, Measurement m) {
  // The dash stands in for a phase whose every rate was NaN. The trailing blanks keep the next
  // column in place.
  if (!worker) return column("-", 12) + "  ";
  return column(figureText(shownRate(m, worker->figure)), 12) + "  " + workerText(*worker);
}

void showExtremes(const ResultsRun& run, std::ostream& out) {
  out << alignLeft("Workers", kLabelWidth) << column("slowest", 12) << "  "
      << alignLeft("rank @ host", kWorkerWidth) << column("fastest", 12) << "  "
      << "rank @ host\n";
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics> statistics = phaseStatistics(run, m);
    if (!statistics) continue;
    out << alignLeft(traitsOf(m).title, kLabelWidth)
        << alignLeft(extremeText(statistics->slowest, m), 14 + kWorkerWidth)
        << extremeText(statistics->fastest, m) << "\n";
  }
}

// Which workers' figures the derived columns leave out, and why.
void showFailedWorkers(const ResultsRun& run, std::ostream& out) {
  std::string list;
  for (Measurement m : kMeasurements) {
    std::string ranks;
    for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
      if (worker.failed()) ranks += (ranks.empty() ? "" : ", ") + std::to_string(worker.rank);
    }
    if (!ranks.empty()) list += "\n  " + std::string(traitsOf(m).title) + ": rank " + ranks;
  }
  if (list.empty()) return;
  out << "\nFailed measurements (see the warnings below): their figures are in total,\n"
         "improv. and average as the run printed them, and left out of effic., CV,\n"
         "Jain, slowest and fastest."
      << list << "\n";
}

// Per host, for each phase: its workers, the sum and mean of their rates,
// and its slowest rank. Shown only when some host runs more than one
// worker: otherwise the hosts are the workers.
void showHosts(const ResultsRun& run, std::ostream& out) {
  bool shown = false;
  for (Measurement m : kMeasurements) {
    if (!phaseStatistics(run, m)) continue;
    const std::vector<HostStatistics> hosts = hostStatistics(run, m);
    // When there are as many hosts as workers, each host runs one worker, so its table would
    // repeat the worker figures.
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
      // The phase title appears on its first host row only, and the other rows leave that cell
      // blank.
      out << alignLeft(h == 0 ? traitsOf(m).title : "", kLabelWidth)
          << alignLeft(clipped(host.host, kWorkerWidth - 1), kWorkerWidth)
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
  // An empty host means the file name did not give the run's origin.
  if (run.origin.host.empty()) return "Started: unknown (the file has been renamed)";
  std::string started = run.origin.started;
  // Turns the 'T' between date and time into a blank for display.
  std::replace(started.begin(), started.end(), 'T', ' ');
  return "Started: " + started + " on " + printable(run.origin.host, 50);
}

std::string measurementList(const std::vector<Measurement>& measurements) {
  std::string list;
  for (Measurement m : measurements) {
    if (!list.empty()) list += ", ";
    list += traitsOf(m).title;
  }
  return list;
}

void showTable(const ResultsRun& run, std::ostream& out) {
  const int workers = run.workerCount();
  // workerCount 0 is a run of the coordinator alone, with no cluster phases to show.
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
    showExtremes(run, out);
    showHosts(run, out);
    showFailedWorkers(run, out);
  }
  showMissing(run, out);
  showWarnings(run, out);
}

}  // namespace quelvaric::analysis
