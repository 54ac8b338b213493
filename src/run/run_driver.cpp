#include "run/run_driver.h"

#include <mpi.h>

#include <iostream>
#include <memory>

#include "cluster/block_phases.h"
#include "cluster/character_phases.h"
#include "cluster/handling_phases.h"
#include "report/report_channels.h"
#include "report/results_file.h"
#include "run/platform.h"
#include "run/run_context.h"
#include "single/block_test.h"
#include "single/character_test.h"
#include "single/file_work.h"
#include "single/handling_test.h"
#include "tables/rank_tables.h"

namespace quelvaric {
namespace {

static_assert(kProcessorNameCapacity > MPI_MAX_PROCESSOR_NAME,
              "processorName must hold any name the MPI library reports");

RunContext startMpi(int& argc, char**& argv) {
  MPI_Init(&argc, &argv);
  RunContext context;
  MPI_Comm_size(MPI_COMM_WORLD, &context.worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &context.rank);
  char name[kProcessorNameCapacity] = {};
  int length = 0;
  MPI_Get_processor_name(name, &length);
  context.setProcessorName(name, length);
  return context;
}

// Everything a process holds from start to end of its run.
struct ProcessState {
  std::string workingDirectory;
  std::unique_ptr<RankTables> tables;
  std::unique_ptr<SingleNodeStreams> singleStreams;
  SingleNodeRates rates;
  std::unique_ptr<char[]> singleBlockBuffer;
};

void runSingleNodeSuite(const ReportChannels& channels, const Workload& workload,
                        ProcessState& state) {
  headingPair(channels, "Force to be single thread.");
  lowerHandlingTest(channels, workload, *state.singleStreams, state.rates);
  higherHandlingTest(channels, workload, state.rates);
  characterTest(channels, workload, *state.singleStreams, state.rates);
  blockTest(channels, *state.singleStreams, state.rates, state.singleBlockBuffer);
}

void runCoordinatorClusterSide(const RunContext& context, const ReportChannels& channels,
                               ProcessState& state) {
  coordinatorHandlingPhases(context, *state.tables, channels, state.rates);
  state.singleBlockBuffer.reset();
  coordinatorCharacterPhases(context, *state.tables, channels, state.rates);
  coordinatorBlockPhases(context, *state.tables, channels, state.rates);
}

void runCoordinator(const RunContext& context, const Workload& workload, ProcessState& state) {
  const std::string resultsName = resultsFileName(context.fileHostName, platform::localTimeNow());
  clearNameForMeasurement(std::cerr, resultsName.c_str());
  std::ofstream resultsOut(resultsName);
  if (!resultsOut.is_open()) warnResultsFileUnavailable(std::cerr, resultsName, errno);
  const ReportChannels channels{std::cout, resultsOut, std::cerr};
  printBanner(channels, context.worldSize);
  runSingleNodeSuite(channels, workload, state);
  if (context.worldSize > 1) runCoordinatorClusterSide(context, channels, state);

  printClosingLines(std::cout, resultsPathFor(state.workingDirectory, resultsName));
  resultsOut.close();
  waitForEnter(std::cin);
}

// A worker prints nothing but "Unable to open file" and its warnings.
void runWorker(const RunContext& context, const Workload& workload, RankTables& tables) {
  workerHandlingPhases(context, workload, tables, std::cerr);
  workerCharacterPhases(context, workload, tables, std::cout, std::cerr);
  workerBlockPhases(context, tables, std::cerr);
}

}  // namespace

std::string worldSizeProblem(int worldSize) {
  if (worldSize <= kMaxRanks) return {};
  return "quelvaric: this job has " + std::to_string(worldSize) + " processes, but at most " +
         std::to_string(kMaxRanks) + " are supported.";
}

int runQuelvaric(int argc, char** argv, const Workload& workload) {
  platform::openClosedStandardStreams();
  ProcessState state;
  state.workingDirectory = platform::currentWorkingDirectory();
  state.tables = createRankTables();
  state.singleStreams = std::make_unique<SingleNodeStreams>();

  const RunContext context = startMpi(argc, argv);
  const std::string problem = worldSizeProblem(context.worldSize);
  if (!problem.empty()) {
    if (context.rank == 0) std::cerr << problem << std::endl;
    MPI_Finalize();
    return 1;
  }
  if (context.rank == 0) {
    runCoordinator(context, workload, state);
  } else {
    runWorker(context, workload, *state.tables);
  }
  MPI_Finalize();
  return 0;
}

}  // namespace quelvaric
