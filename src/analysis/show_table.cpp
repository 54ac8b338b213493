#include <string>

#include "analysis/phase_statistics.h"
#include "analysis/result_views.h"
#include "analysis/text_format.h"

namespace quelvaric::analysis {
namespace {

constexpr std::size_t kLabelWidth = 16;
constexpr std::size_t kWorkerWidth = 18;

std::string workerText(const WorkerFigure& worker) {
  const std::string rank = std::to_string(worker.rank) + " @ ";
  return rank + clipped(worker.host, kWorkerWidth - rank.size());
}

void showSingleNode(const ResultsRun& run, std::ostream& out) {
  out << alignLeft("Single node", kLabelWidth) << alignRight("elapsed (s)", 12)
      << alignRight("rate", 12) << "  unit\n";
  for (Measurement m : kMeasurements) {
    if (!run.hasSingleNode(m)) continue;
    const Figure& figure = *run.singleNode[index(m)];
    out << alignLeft(describe(m).title, kLabelWidth) << alignRight(figureText(figure.elapsed), 12)
        << alignRight(figureText(inShownUnit(m, figure.rate)), 12) << "  " << describe(m).unit.shown
        << "\n";
  }
}

void showPhaseSummaries(const ResultsRun& run, std::ostream& out) {
  out << alignLeft("Cluster", kLabelWidth) << alignRight("total", 10) << alignRight("improv.", 9)
      << alignRight("average", 10) << alignRight("effic.", 8) << alignRight("CV", 7)
      << alignRight("Jain", 7) << "  unit\n";
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics> statistics = phaseStatistics(run, m);
    if (!statistics) continue;
    out << alignLeft(describe(m).title, kLabelWidth)
        << alignRight(figureText(inShownUnit(m, statistics->total)), 10)
        << alignRight(ratioText(statistics->improvement), 9)
        << alignRight(figureText(inShownUnit(m, statistics->average)), 10)
        << alignRight(ratioText(statistics->efficiency), 8)
        << alignRight(ratioText(statistics->coefficientOfVariation), 7)
        << alignRight(ratioText(statistics->fairness), 7) << "  " << describe(m).unit.shown << "\n";
  }
}

std::string extremeText(const WorkerFigure* worker, Measurement m) {
  if (!worker) return alignRight("-", 10) + "  ";
  return alignRight(figureText(inShownUnit(m, worker->figure.rate)), 10) + "  " +
         workerText(*worker);
}

void showExtremes(const ResultsRun& run, std::ostream& out) {
  out << alignLeft("Workers", kLabelWidth) << alignRight("slowest", 10) << "  "
      << alignLeft("rank @ host", kWorkerWidth) << alignRight("fastest", 10) << "  "
      << "rank @ host\n";
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics> statistics = phaseStatistics(run, m);
    if (!statistics) continue;
    out << alignLeft(describe(m).title, kLabelWidth)
        << alignLeft(extremeText(statistics->slowest, m), 12 + kWorkerWidth)
        << extremeText(statistics->fastest, m) << "\n";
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

}  // namespace

std::string measurementList(const std::vector<Measurement>& measurements) {
  std::string list;
  for (Measurement m : measurements) {
    if (!list.empty()) list += ", ";
    list += describe(m).title;
  }
  return list;
}

void showTable(const ResultsRun& run, std::string_view fileName, std::ostream& out) {
  const int workers = run.workerCount();
  if (workers == 0) {
    out << "Run of 1 process: the coordinator alone\n";
  } else {
    out << "Run of " << run.processes << " processes: the coordinator and " << workers
        << (workers == 1 ? " worker" : " workers") << "\n";
  }
  out << "File: " << printable(fileName, 74) << "\n\n";
  showSingleNode(run, out);
  if (workers == 0) {
    out << "\nNo cluster phases: a run of one process has no workers.\n";
  } else if (run.missingClusterPhases().size() < kMeasurementCount) {
    out << "\n";
    showPhaseSummaries(run, out);
    out << "  improv. = total / single node, effic. = average / single node,\n"
           "  CV = standard deviation / mean of the workers' rates,\n"
           "  Jain = fairness index: 1 when every worker is as fast as the others\n\n";
    showExtremes(run, out);
  }
  showMissing(run, out);
}

}  // namespace quelvaric::analysis
