#include "cluster/phase_report.h"

#include <mpi.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "format/results_format.h"

namespace quelvaric {
namespace {

constexpr int kCoordinator = 0;
constexpr int kResultTag = 0;
constexpr std::size_t kMessagesPerResult = 5;

// Calls use with each line of text that is not empty, without its line end.
template <typename Use>
void forEachLine(std::string_view text, Use&& use) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (end > 0) use(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// The warning lines without "quelvaric: warning: ", one per line.
std::string withoutWarningLeads(const std::string& lines) {
  std::string texts;
  forEachLine(lines, [&](std::string_view line) {
    const std::string_view lead(kWarningLead);
    if (line.substr(0, lead.size()) == lead) line.remove_prefix(lead.size());
    texts.append(line).append("\n");
  });
  return texts;
}

}  // namespace

ResultSends::ResultSends() {
  requests_.reserve(kMessagesPerResult * kMeasurementCount);
}

ResultSends::~ResultSends() {
  complete();
}

// A worker that waited for its sends (on some transports even small
// messages wait for their receive) would measure its later phases after
// the coordinator's, not at the same time.
void ResultSends::send(const RunContext& context, const RankTables& tables, Measurement phase,
                       const std::string& failureWarnings, std::ostream& warnings) {
  if (!failureWarnings.empty()) warnings << failureWarnings << std::flush;
  const PhaseTimes& times = tables.times(phase);
  const int rank = context.rank;
  MPI_Request request;
  MPI_Isend(&times.rate[rank], 1, MPI_DOUBLE, kCoordinator, kResultTag, MPI_COMM_WORLD, &request);
  requests_.push_back(request);
  MPI_Isend(&times.elapsed[rank], 1, MPI_DOUBLE, kCoordinator, kResultTag, MPI_COMM_WORLD,
            &request);
  requests_.push_back(request);
  MPI_Isend(context.processorName(), context.processorNameLength(), MPI_CHAR, kCoordinator,
            kResultTag, MPI_COMM_WORLD, &request);
  requests_.push_back(request);
  int& sentRank = ranks_[index(phase)];
  sentRank = tables.ownRanks[rank];
  MPI_Isend(&sentRank, 1, MPI_INT, kCoordinator, kResultTag, MPI_COMM_WORLD, &request);
  requests_.push_back(request);
  std::string& failures = failures_[index(phase)];
  failures = withoutWarningLeads(failureWarnings);
  MPI_Isend(failures.data(), static_cast<int>(failures.size()), MPI_CHAR, kCoordinator, kResultTag,
            MPI_COMM_WORLD, &request);
  requests_.push_back(request);
}

void ResultSends::complete() {
  if (requests_.empty()) return;
  MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE);
  requests_.clear();
}

namespace {

// The fifth message of a worker's result: its failure warnings, one per
// line, of any length.
void receiveFailures(int worker, Measurement phase, const std::string& workerName,
                     RankTables& tables) {
  MPI_Status status;
  MPI_Probe(worker, kResultTag, MPI_COMM_WORLD, &status);
  int length = 0;
  MPI_Get_count(&status, MPI_CHAR, &length);
  std::string texts(static_cast<std::size_t>(length), '\0');
  MPI_Recv(texts.data(), length, MPI_CHAR, worker, kResultTag, MPI_COMM_WORLD, &status);
  forEachLine(texts, [&](std::string_view line) {
    tables.workerFailures.push_back({phase, tables.inRanks[worker], workerName, std::string(line)});
  });
}

}  // namespace

double collectPhaseResults(const RunContext& context, RankTables& tables, Measurement phase,
                           const WorkerLinePrinter& printWorkerLines, Progress& progress) {
  PhaseInbox& inbox = tables.inbox(phase);
  double phaseTotal = 0.0;
  MPI_Status status;
  progress.beginCollection(phase, context.worldSize - 1);
  for (int k = 1; k < context.worldSize; ++k) {
    MPI_Recv(&inbox.rate[k], 1, MPI_DOUBLE, k, kResultTag, MPI_COMM_WORLD, &status);
    MPI_Recv(&inbox.elapsed[k], 1, MPI_DOUBLE, k, kResultTag, MPI_COMM_WORLD, &status);
    // Any name that fits a processorName fits here; the status tells how
    // many characters came, so a shorter name leaves nothing of a longer one.
    MPI_Recv(tables.inName, kProcessorNameCapacity, MPI_CHAR, k, kResultTag, MPI_COMM_WORLD,
             &status);
    int nameLength = 0;
    MPI_Get_count(&status, MPI_CHAR, &nameLength);
    MPI_Recv(&tables.inRanks[k], 1, MPI_INT, k, kResultTag, MPI_COMM_WORLD, &status);
    phaseTotal += inbox.rate[k];
    inbox.workerName[k].assign(tables.inName, nameLength);
    receiveFailures(k, phase, inbox.workerName[k], tables);
    printWorkerLines(workerPrefix(tables.inRanks[k], inbox.workerName[k]), inbox.elapsed[k],
                     inbox.rate[k]);
    progress.collected(k);
  }
  progress.endCollection();
  return phaseTotal;
}

std::string workerPrefix(int rank, const std::string& workerName) {
  return kWorkerLabel + std::to_string(rank) + kWorkerHostMark + workerName;
}

void reportWorkerFailures(const ReportChannels& channels, const RankTables& tables) {
  for (Measurement phase : kMeasurements) {
    for (const WorkerFailure& failure : tables.workerFailures) {
      if (failure.phase != phase) continue;
      const std::string text =
          workerPrefix(failure.rank, failure.workerName) + kAfterWarnedWorker + failure.text;
      channels.warnings << kWarningLead + text + "\n" << std::flush;
      writeLine(channels.results, kResultsWarningLead + text);
    }
  }
}

double phaseAverage(double phaseTotal, int worldSize) {
  return phaseTotal / static_cast<double>(worldSize - 1);
}

void printImprovementLine(const ReportChannels& channels, double phaseTotal,
                          double singleNodeRate) {
  echoValueLine(channels, kImprovementLabel, phaseTotal / singleNodeRate, kImprovementUnit);
}

}  // namespace quelvaric
