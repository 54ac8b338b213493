#include "cluster/phase_report.h"

#include <mpi.h>

#include "format/results_format.h"

namespace quelvaric {
namespace {

constexpr int kCoordinator = 0;
constexpr int kResultTag = 0;

}  // namespace

void sendPhaseResult(const RunContext& context, const RankTables& tables, ClusterPhase phase) {
  const PhaseTimes& times = tables.times(phase);
  MPI_Send(times.rate.data(), context.worldSize, MPI_DOUBLE, kCoordinator, kResultTag,
           MPI_COMM_WORLD);
  MPI_Send(times.elapsed.data(), context.worldSize, MPI_DOUBLE, kCoordinator, kResultTag,
           MPI_COMM_WORLD);
  MPI_Send(context.processorName, context.processorNameLength, MPI_CHAR, kCoordinator, kResultTag,
           MPI_COMM_WORLD);
  MPI_Send(tables.ownRanks.data(), context.worldSize, MPI_INT, kCoordinator, kResultTag,
           MPI_COMM_WORLD);
}

double collectPhaseResults(const RunContext& context, RankTables& tables, ClusterPhase phase,
                           const WorkerLinePrinter& printWorkerLines) {
  PhaseInbox& inbox = tables.inbox(phase);
  double phaseTotal = 0.0;
  MPI_Status status;
  for (int k = 1; k < context.worldSize; ++k) {
    MPI_Recv(inbox.rate.data(), context.worldSize, MPI_DOUBLE, k, kResultTag, MPI_COMM_WORLD,
             &status);
    MPI_Recv(inbox.elapsed.data(), context.worldSize, MPI_DOUBLE, k, kResultTag, MPI_COMM_WORLD,
             &status);
    // Any name that fits a processorName fits here; the status tells how
    // many characters came, so a shorter name leaves nothing of a longer one.
    MPI_Recv(tables.inName, kProcessorNameCapacity, MPI_CHAR, k, kResultTag, MPI_COMM_WORLD,
             &status);
    int nameLength = 0;
    MPI_Get_count(&status, MPI_CHAR, &nameLength);
    MPI_Recv(tables.inRanks.data(), context.worldSize, MPI_INT, k, kResultTag, MPI_COMM_WORLD,
             &status);
    phaseTotal += inbox.rate[k];
    inbox.workerName[k].assign(tables.inName, nameLength);
    printWorkerLines(workerPrefix(tables.inRanks[k], inbox.workerName[k]), inbox.elapsed[k],
                     inbox.rate[k]);
  }
  return phaseTotal;
}

std::string workerPrefix(int rank, const std::string& workerName) {
  return kWorkerLabel + std::to_string(rank) + kWorkerHostMark + workerName;
}

double phaseAverage(double phaseTotal, int worldSize) {
  return phaseTotal / static_cast<double>(worldSize - 1);
}

void printImprovementLine(const ReportChannels& channels, double phaseTotal,
                          double singleNodeRate) {
  echoValueLine(channels, kImprovementLabel, phaseTotal / singleNodeRate, kImprovementUnit);
}

}  // namespace quelvaric
