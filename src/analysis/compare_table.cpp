#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "analysis/phase_statistics.h"
#include "analysis/result_views.h"
#include "analysis/text_format.h"

namespace quelvaric::analysis {
namespace {

constexpr std::size_t kLabelWidth = 34;
constexpr std::size_t kValueWidth = 12;
constexpr double kMarkedChange = 0.10;

using WorkerKey = std::pair<int, std::string>;  // rank and host

double ratioOf(double a, double b) {
  return a == b ? 1.0 : b / a;
}

void compareLine(std::ostream& out, const std::string& label, const std::string& a,
                 const std::string& b, const std::string& ratio, const std::string& note) {
  std::string line = alignLeft(label, kLabelWidth) + alignRight(a, kValueWidth) +
                     alignRight(b, kValueWidth) + alignRight(ratio, 9) +
                     (note.empty() ? "" : "  " + note);
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << "\n";
}

void compareFigures(std::ostream& out, const std::string& label, double a, double b,
                    bool ratioFigure) {
  const double ratio = ratioOf(a, b);
  const bool marked = !(std::fabs(ratio - 1.0) <= kMarkedChange);
  compareLine(out, label, ratioFigure ? ratioText(a) : figureText(a),
              ratioFigure ? ratioText(b) : figureText(b), ratioText(ratio), marked ? "*" : "");
}

std::string phaseLabel(Measurement m) {
  return std::string(describe(m).title) + " (" + describe(m).unit.shown + ")";
}

void compareSingleNode(const ResultsRun& a, const ResultsRun& b, std::ostream& out) {
  out << "Single node\n";
  for (Measurement m : kMeasurements) {
    const std::string label = "  " + phaseLabel(m);
    if (a.hasSingleNode(m) && b.hasSingleNode(m)) {
      compareFigures(out, label, inShownUnit(m, a.singleNode[index(m)]->rate),
                     inShownUnit(m, b.singleNode[index(m)]->rate), false);
    } else {
      compareLine(out, label, a.hasSingleNode(m) ? "" : "-", b.hasSingleNode(m) ? "" : "-", "",
                  std::string("not in ") + (a.hasSingleNode(m) ? "B" : "A"));
    }
  }
}

std::string workerLabel(const WorkerKey& key) {
  const std::string rank = "  worker " + std::to_string(key.first) + " @ ";
  return rank + clipped(key.second, kLabelWidth - 1 - rank.size());
}

// Every worker of either run in rank order, with its rate in each run that has it.
using WorkerRates = std::map<WorkerKey, std::pair<const Figure*, const Figure*>>;

WorkerRates matchWorkers(const std::vector<WorkerFigure>& a, const std::vector<WorkerFigure>& b) {
  WorkerRates matched;
  for (const WorkerFigure& worker : a) {
    matched[{worker.rank, worker.host}].first = &worker.figure;
  }
  for (const WorkerFigure& worker : b) {
    matched[{worker.rank, worker.host}].second = &worker.figure;
  }
  return matched;
}

void compareWorkers(const ClusterPhaseResult& a, const ClusterPhaseResult& b, Measurement m,
                    std::ostream& out) {
  for (const auto& [key, figures] : matchWorkers(a.workers, b.workers)) {
    const auto [inA, inB] = figures;
    if (inA && inB) {
      compareFigures(out, workerLabel(key), inShownUnit(m, inA->rate), inShownUnit(m, inB->rate),
                     false);
    } else {
      compareLine(out, workerLabel(key), inA ? figureText(inShownUnit(m, inA->rate)) : "-",
                  inB ? figureText(inShownUnit(m, inB->rate)) : "-", "",
                  inA ? "only in A" : "only in B");
    }
  }
}

std::string whyMissing(const ResultsRun& run) {
  return run.processes == 1 ? "a run of one process has no workers" : "its file is cut short";
}

void comparePhase(const ResultsRun& a, const ResultsRun& b, Measurement m, std::ostream& out) {
  const std::optional<PhaseStatistics> inA = phaseStatistics(a, m);
  const std::optional<PhaseStatistics> inB = phaseStatistics(b, m);
  out << "\n" << phaseLabel(m) << "\n";
  if (!inA && !inB) {
    out << "  in neither file (A: " << (a.processes == 1 ? "one process" : "cut short")
        << ", B: " << (b.processes == 1 ? "one process" : "cut short") << ")\n";
    return;
  }
  if (!inA || !inB) {
    out << "  not in " << (inA ? "B: " + whyMissing(b) : "A: " + whyMissing(a)) << "\n";
    return;
  }
  compareLine(out, "  workers", std::to_string(inA->workers), std::to_string(inB->workers), "", "");
  compareFigures(out, "  total", inShownUnit(m, inA->total), inShownUnit(m, inB->total), false);
  compareFigures(out, "  improvement", inA->improvement, inB->improvement, true);
  compareFigures(out, "  average", inShownUnit(m, inA->average), inShownUnit(m, inB->average),
                 false);
  compareFigures(out, "  efficiency", inA->efficiency, inB->efficiency, true);
  compareFigures(out, "  CV", inA->coefficientOfVariation, inB->coefficientOfVariation, true);
  compareFigures(out, "  Jain", inA->fairness, inB->fairness, true);
  compareWorkers(a.cluster[index(m)], b.cluster[index(m)], m, out);
}

// The workers a run names: every phase names the same ones, as far as the
// file goes.
const std::vector<WorkerFigure>& namedWorkers(const ResultsRun& run) {
  const auto most = std::max_element(
      run.cluster.begin(), run.cluster.end(),
      [](const auto& x, const auto& y) { return x.workers.size() < y.workers.size(); });
  return most->workers;
}

void describeMatch(const ResultsRun& a, const ResultsRun& b, std::ostream& out) {
  int both = 0;
  int onlyA = 0;
  int onlyB = 0;
  for (const auto& [key, figures] : matchWorkers(namedWorkers(a), namedWorkers(b))) {
    (figures.first && figures.second ? both : figures.first ? onlyA : onlyB) += 1;
  }
  out << "Workers matched by rank and host: " << both << " in both";
  if (onlyA > 0) out << ", " << onlyA << " only in A";
  if (onlyB > 0) out << ", " << onlyB << " only in B";
  out << ".\n";
  if (onlyA > 0 || onlyB > 0) {
    out << "Totals, averages and spreads cover each run's own workers.\n";
  }
}

std::string runSize(const ResultsRun& run) {
  const int workers = run.workerCount();
  if (workers == 0) return "1 process, no workers";
  return std::to_string(run.processes) + " processes, " + std::to_string(workers) +
         (workers == 1 ? " worker" : " workers");
}

}  // namespace

void compareRuns(const ResultsRun& a, std::string_view nameA, const ResultsRun& b,
                 std::string_view nameB, std::ostream& out) {
  out << "A: " << printable(nameA, 77) << "\n   " << runSize(a) << "\n"
      << "B: " << printable(nameB, 77) << "\n   " << runSize(b) << "\n";
  describeMatch(a, b, out);
  out << "* marks a ratio B/A off 1 by more than 10%.\n\n";
  compareLine(out, "", "A", "B", "B/A", "");
  compareSingleNode(a, b, out);
  for (Measurement m : kMeasurements) {
    if (a.processes > 1 || b.processes > 1) comparePhase(a, b, m, out);
  }
}

}  // namespace quelvaric::analysis
