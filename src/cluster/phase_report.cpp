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

// A worker's sends that have not completed yet: five per phase.
std::vector<MPI_Request>& pendingSends() {
  static std::vector<MPI_Request> sends;
  return sends;
}

// The rank of each phase's result, copied: the phases write their rank into
// ownRanks again while earlier sends from there may still be in flight.
int* sentRank(Measurement phase) {
  static int ranks[kMeasurementCount];
  return &ranks[index(phase)];
}

// The failure warnings of each phase, without their lead, until sent.
std::string& sentFailures(Measurement phase) {
  static std::string failures[kMeasurementCount];
  return failures[index(phase)];
}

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

// The sends do not wait for the coordinator, which takes them only after
// its own single-node suite: a worker that waited (on some transports even
// small messages wait for their receive) would measure its later phases
// after the coordinator's, not at the same time. Every buffer is the
// worker's own, in a table or a copy that outlives completePhaseResults.
void sendPhaseResult(const RunContext& context, const RankTables& tables, Measurement phase,
                     const std::string& failureWarnings, std::ostream& warnings) {
  if (!failureWarnings.empty()) warnings << failureWarnings << std::flush;
  const PhaseTimes& times = tables.times(phase);
  const int rank = context.rank;
  std::vector<MPI_Request>& sends = pendingSends();
  if (sends.capacity() == 0) sends.reserve(kMessagesPerResult * kMeasurementCount);
  MPI_Request request;
  MPI_Isend(&times.rate[rank], 1, MPI_DOUBLE, kCoordinator, kResultTag, MPI_COMM_WORLD, &request);
  sends.push_back(request);
  MPI_Isend(&times.elapsed[rank], 1, MPI_DOUBLE, kCoordinator, kResultTag, MPI_COMM_WORLD,
            &request);
  sends.push_back(request);
  MPI_Isend(context.processorName(), context.processorNameLength(), MPI_CHAR, kCoordinator,
            kResultTag, MPI_COMM_WORLD, &request);
  sends.push_back(request);
  *sentRank(phase) = tables.ownRanks[rank];
  MPI_Isend(sentRank(phase), 1, MPI_INT, kCoordinator, kResultTag, MPI_COMM_WORLD, &request);
  sends.push_back(request);
  std::string& failures = sentFailures(phase);
  failures = withoutWarningLeads(failureWarnings);
  MPI_Isend(failures.data(), static_cast<int>(failures.size()), MPI_CHAR, kCoordinator, kResultTag,
            MPI_COMM_WORLD, &request);
  sends.push_back(request);
}

void completePhaseResults() {
  std::vector<MPI_Request>& sends = pendingSends();
  MPI_Waitall(static_cast<int>(sends.size()), sends.data(), MPI_STATUSES_IGNORE);
  sends.clear();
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
