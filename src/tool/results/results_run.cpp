#include "tool/results/results_run.h"

#include <string_view>

#include "format/results_format.h"

namespace quelvaric::tool {

namespace {

// The worker of a phase that a warning names, and the warning's text after
// "Thread:<rank> @<host>: ". A host name may hold anything, ": " too, so
// the name is matched against the one the worker's lines carry.
WorkerFigure* warnedWorker(ClusterPhaseResult& phase, const char* phaseName,
                           std::string_view warning) {
  for (WorkerFigure& worker : phase.workers) {
    const std::string lead = kWorkerLabel + std::to_string(worker.rank) + kWorkerHostMark +
                             worker.host + kAfterWarnedWorker + phaseName + kAfterWarnedWorker;
    if (warning.substr(0, lead.size()) == lead) return &worker;
  }
  return nullptr;
}

// Whether a warning says that a measurement failed: its words end so, and
// a stall's never do.
bool saysFailed(std::string_view warning) {
  const std::string_view end(kFailedFiguresEnd);
  return warning.size() >= end.size() && warning.substr(warning.size() - end.size()) == end;
}

// A figure's failures in a few kilobytes: the run's warnings hold them all.
constexpr std::size_t kLongestFailure = 4096;

void addText(std::string& texts, std::string_view text) {
  constexpr std::string_view kMore = "; and more (see the run's warnings)";
  if (texts.size() >= kLongestFailure) {
    if (texts.compare(texts.size() - kMore.size(), kMore.size(), kMore) != 0) texts += kMore;
    return;
  }
  if (!texts.empty()) texts += "; ";
  texts.append(text.substr(0, kLongestFailure));
}

}  // namespace

void ResultsRun::markFailures() {
  for (const std::string& warning : warnings) {
    if (!saysFailed(warning)) continue;
    for (const MeasurementTraits& traits : kMeasurementTable) {
      const std::string singleLead = std::string(traits.singleNodeName) + kAfterWarnedWorker;
      if (warning.rfind(singleLead, 0) == 0)
        addText(singleNodeFailure[index(traits.measurement)], warning);
      const char* phaseName = traits.workerPhaseName;
      WorkerFigure* worker = warnedWorker(cluster[index(traits.measurement)], phaseName, warning);
      if (worker == nullptr) continue;
      addText(worker->failure, std::string_view(warning).substr(warning.find(phaseName)));
    }
  }
}

std::vector<Measurement> ResultsRun::missingSingleNode() const {
  std::vector<Measurement> missing;
  for (Measurement m : kMeasurements) {
    if (!hasSingleNode(m)) missing.push_back(m);
  }
  return missing;
}

std::vector<Measurement> ResultsRun::missingClusterPhases() const {
  std::vector<Measurement> missing;
  if (processes <= 1) return missing;
  for (Measurement m : kMeasurements) {
    if (!hasClusterPhase(m)) missing.push_back(m);
  }
  return missing;
}

std::string measurementList(const std::vector<Measurement>& measurements) {
  std::string list;
  for (Measurement m : measurements) {
    if (!list.empty()) list += ", ";
    list += traitsOf(m).title;
  }
  return list;
}

}  // namespace quelvaric::tool
