#include "run/run_driver.h"

#include <mpi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "cluster/cluster_phases.h"
#include "cluster/context_exchange.h"
#include "cluster/folder_check.h"
#include "cluster/phase_report.h"
#include "core/run_context.h"
#include "format/results_format.h"
#include "format/terminal_text.h"
#include "passes/file_failures.h"
#include "passes/file_work.h"
#include "platform/file_stream.h"
#include "platform/platform.h"
#include "platform/system_facts.h"
#include "progress/error_lines.h"
#include "progress/progress.h"
#include "report/context_file.h"
#include "report/report_channels.h"
#include "report/results_file.h"
#include "run/command_line.h"
#include "run/launcher_check.h"
#include "run/progress_start.h"
#include "single/single_node.h"
#include "tables/rank_tables.h"
#include "tool_version.h"

namespace quelvaric {
namespace {

// One line on standard error, written at once: the progress thread writes
// lines of its own, and a line written in pieces could take one of them
// in its middle.
void sayOnStandardError(const std::string& line) {
  std::cerr << line + "\n" << std::flush;
}

static_assert(kProcessorNameCapacity > MPI_MAX_PROCESSOR_NAME,
              "processorName must hold any name the MPI library reports");

struct MpiStart {
  RunContext context;
  int threadLevel = MPI_THREAD_SINGLE;
};

MpiStart startMpi(int& argc, char**& argv) {
  MpiStart start;
  MPI_Init_thread(&argc, &argv, threadLevelWanted(), &start.threadLevel);
  RunContext& context = start.context;
  MPI_Comm_size(MPI_COMM_WORLD, &context.worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &context.rank);
  char name[kProcessorNameCapacity] = {};
  int length = 0;
  MPI_Get_processor_name(name, &length);
  context.setProcessorName(name, length);
  return start;
}

// Rank 0's status, for the build's launcher when it started the job: the
// job's own, whatever the MPI's launcher reports.
void tellLauncher(int status) {
  if (const char* path = std::getenv("QUELVARIC_LAUNCHER_STATUS")) {
    platform::writeStatusFile(path, status);
  }
}

// Everything a process holds from start to end of its run.
struct ProcessState {
  std::string workingDirectory;
  platform::FileIdentity workingFolder;  // what workingDirectory led to at start
  std::unique_ptr<RankTables> tables;
  std::unique_ptr<SingleNodeStreams> singleStreams;
  SingleNodeRates rates;
  std::unique_ptr<char[]> singleBlockBuffer;
  std::unique_ptr<Progress> progress;
  std::unique_ptr<WatchedStandardOutput> watchedOutput;
  bool consoleClosed = false;  // standard output was closed at the start
};

// Ends the progress thread and gives standard output back.
void stopProgress(ProcessState& state) {
  state.progress->stop();
  state.watchedOutput.reset();
}

void runSingleNodeSuite(const ReportChannels& channels, const Workload& workload,
                        ProcessState& state) {
  headingPair(channels, kSingleThreadLine);
  SingleNodeSuite suite{
      channels,       workload, *state.singleStreams, state.rates, state.singleBlockBuffer,
      *state.progress};
  runSingleNodeTests(suite);
}

void runCoordinatorClusterSide(const RunContext& context, const ReportChannels& channels,
                               ProcessState& state) {
  const CoordinatorSite site{context, *state.tables, channels, state.rates, *state.progress};
  for (const MeasurementSection& section : measurementSections()) {
    // The single-node block is released once the file-handling phases are
    // reported, where it always was.
    if (section.first().isThroughput()) state.singleBlockBuffer.reset();
    reportClusterSection(site, section);
  }
}

// A warning after the results file's last report line.
void warnAtEnd(const ReportChannels& channels, const std::string& text) {
  channels.warnings << kWarningLead + text + "\n" << std::flush;
  writeLine(channels.results, kResultsWarningLead + text);
}

// Warns about the working folder when it was deleted or moved during the
// run, and about every worker that worked in another folder.
void reportFolderChecks(const RunContext& context, const ReportChannels& channels,
                        const RankTables& tables, FolderCheck& folderCheck,
                        const ProcessState& state) {
  const std::string& workingDirectory = state.workingDirectory;
  const std::string folderChange = workingFolderChange(workingDirectory, state.workingFolder);
  if (!folderChange.empty()) warnAtEnd(channels, folderChange);
  // The workers' host names as their last phase reported them.
  const auto& names = tables.inbox(kMeasurementTable.back().measurement).workerName;
  // Waiting for the workers' answers is no stall of the file system.
  state.progress->waiting();
  const std::vector<FolderCheck::ForeignFolder> foreign = folderCheck.finish(context);
  state.progress->working();
  // A folder that changed says why the check could not be finished.
  if (folderChange.empty()) {
    for (const std::string& problem : folderCheck.problems()) warnAtEnd(channels, problem);
  }
  for (const FolderCheck::ForeignFolder& worker : foreign) {
    warnAtEnd(channels, foreignFolderText(workerPrefix(worker.rank, names[worker.rank]),
                                          worker.folder, workingDirectory));
  }
}

// Whether the run goes on: rank 0 decides once its results file could be
// created or not (every name taken), and every process learns it before any
// measurement. A run that cannot begin then ends in every process as any
// run does, so the launcher passes on rank 0's reason; an abort could end
// the job before it does.
bool agreeToRun(const RunContext& context, bool coordinatorGoesOn) {
  int goesOn = coordinatorGoesOn ? 1 : 0;
  if (context.worldSize > 1) MPI_Bcast(&goesOn, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return goesOn == 1;
}

// Standard output that went away, could not be written, or was closed when
// the process started (it was then pointed at the null device).
bool consoleLost(const ProcessState& state) {
  std::cout.flush();
  return state.consoleClosed || !std::cout.good();
}

std::string consoleLostText(bool closedAtStart) {
  return closedAtStart ? "standard output was closed when the run started: the console lines of "
                         "this run went nowhere"
                       : "standard output could not be written to the end (its reader went "
                         "away?): the console lines of this run are incomplete";
}

// The exit status of a run that went to its end: a results file not whole
// first, then failed measurements, then a lost console.
int runStatus(bool resultsSaved, bool measurementsFailed, bool lostConsole) {
  if (!resultsSaved) return kResultsFileStatus;
  if (measurementsFailed) return kMeasurementFailedStatus;
  return lostConsole ? kConsoleLostStatus : 0;
}

// The MPI library's own description, without the blank lines and blanks
// some libraries end it with.
std::string mpiLibraryVersion() {
  char text[MPI_MAX_LIBRARY_VERSION_STRING] = {};
  int length = 0;
  MPI_Get_library_version(text, &length);
  std::string version(text, strnlen(text, sizeof text));
  version.erase(version.find_last_not_of(" \t\r\n") + 1);
  return version;
}

// The first line of the MPI library's own description, for messages.
std::string mpiLibraryName() {
  std::string name = mpiLibraryVersion();
  name = name.substr(0, name.find('\n'));
  std::replace(name.begin(), name.end(), '\t', ' ');
  return name;
}

// Where this process ran, taken after its last measurement.
platform::ProcessFacts ownProcessFacts(const RunContext& context, const ProcessState& state) {
  platform::ProcessFacts facts;
  facts.host = context.hostName();
  facts.kernel = platform::kernelDescription();
  facts.cpu = platform::processorModel();
  facts.folder = platform::folderFacts(state.workingDirectory);
  return facts;
}

// Every process's facts, and rank 0's record of the run beside its results
// file. Nothing here can change the run's status: a context file that cannot
// be written is a warning.
std::vector<platform::ProcessFacts> collectFacts(const RunContext& context,
                                                 const RankTables& tables, ProcessState& state) {
  const platform::ProcessFacts own = ownProcessFacts(context, state);
  if (context.worldSize == 1) return {own};
  const auto& names = tables.inbox(kMeasurementTable.back().measurement).workerName;
  const std::vector<std::string> hosts(names.begin(), names.begin() + context.worldSize);
  state.progress->waiting();
  std::vector<platform::ProcessFacts> all = collectProcessFacts(context, own, hosts);
  state.progress->working();
  return all;
}

void recordContext(const std::string& resultsName, std::time_t started,
                   std::vector<platform::ProcessFacts> processes) {
  RunContextRecord record;
  record.programVersion = kToolVersion;
  record.mpiLibrary = mpiLibraryVersion();
  record.resultsFile = resultsName;
  record.started = isoLocalTime(started);
  record.ended = isoLocalTime(std::time(nullptr));
  record.processes = std::move(processes);
  const Status written = writeContextFile(contextNameFor(resultsName), record);
  if (!written.ok()) {
    sayOnStandardError(std::string(kWarningLead) + "the run's context could not be recorded: " +
                       terminalSafe(written.message()) + "; the results file is not affected.");
  }
}

int runCoordinator(const RunContext& context, const Workload& workload, ProcessState& state) {
  FileWriteStream resultsOut;
  const std::time_t started = std::time(nullptr);
  const OpenedResultsFile opened = openResultsFile(resultsOut, context.fileHostName(), started);
  const bool namesTaken = opened.status.error() == EEXIST;
  if (namesTaken) sayOnStandardError(resultsNamesTakenText(opened.name));
  if (!agreeToRun(context, !namesTaken)) return kRefusedStatus;
  if (!opened.status.ok()) warnResultsFileUnavailable(std::cerr, opened.status);
  const ReportChannels channels{std::cout, resultsOut, std::cerr};
  FolderCheck folderCheck;
  if (context.worldSize > 1) folderCheck.start(context);
  printBanner(channels, context.worldSize);
  std::vector<std::string> singleNodeFailures;
  recordFailedMeasurements(std::cerr, &singleNodeFailures);
  runSingleNodeSuite(channels, workload, state);
  recordFailedMeasurements(std::cerr, nullptr);
  if (context.worldSize > 1) runCoordinatorClusterSide(context, channels, state);
  recordCoordinatorWarnings(*state.tables, singleNodeFailures, state.progress->takeStalls());
  reportRecordedWarnings(channels, *state.tables);
  if (context.worldSize > 1)
    reportFolderChecks(context, channels, *state.tables, folderCheck, state);
  std::vector<platform::ProcessFacts> facts = collectFacts(context, *state.tables, state);

  const std::string resultsPath = resultsPathFor(state.workingDirectory, opened.name);
  const ResultsOutcome outcome = closeResultsFile(resultsOut, opened.status, resultsPath);
  if (opened.status.ok()) recordContext(opened.name, started, std::move(facts));
  printClosingLines(std::cout, resultsPath, outcome);
  const bool measurementsFailed =
      failedMeasurementsWarned(std::cerr) > 0 || anyMeasurementFailed(*state.tables);
  const bool lostConsole = consoleLost(state);
  const int status = runStatus(outcome.saved(), measurementsFailed, lostConsole);
  if (lostConsole) {
    sayOnStandardError(std::string(kWarningLead) + consoleLostText(state.consoleClosed) + "; " +
                       resultsFileStateText(resultsPath, outcome) + ".");
  }
  // Under a launcher or a batch system standard input is a pipe that may
  // never end, and nobody is there to press Enter.
  stopProgress(state);
  if (platform::standardInputIsTerminal()) waitForEnter(std::cin);
  return status;
}

// A worker prints nothing but "Unable to open file" and its warnings.
int runWorker(const RunContext& context, const Workload& workload, ProcessState& state) {
  if (!agreeToRun(context, true)) return kRefusedStatus;
  ResultSends sends;
  runWorkerPhases({context, workload, *state.tables, std::cout, std::cerr, *state.progress, sends});
  // Rank 0 takes the results once its own tests are done.
  state.progress->waiting();
  sends.complete();
  FolderCheck::answer(state.workingDirectory);
  sendProcessFacts(ownProcessFacts(context, state));
  return runStatus(true, false, consoleLost(state));
}

// Whether the job can run at all; the message that refuses it and who
// prints it otherwise.
bool refuseJob(const RunContext& context) {
  std::string problem = worldSizeProblem(context.worldSize);
  bool printer = context.rank == 0;
  if (problem.empty()) {
    problem = launcherMismatchProblem(context.worldSize, launcherTaskCount(), mpiLibraryName());
    printer = isFirstLauncherTask();
  }
  if (problem.empty()) return false;
  if (printer) sayOnStandardError(problem);
  return true;
}

// The status of --help or --version: 0 when its text reached standard
// output, else 4, as for a run whose console went away, with the reason.
int answered() {
  errno = 0;
  std::cout.flush();
  if (std::cout.good()) return 0;
  const int error = errno;
  sayOnStandardError(std::string("quelvaric: standard output could not be written") +
                     (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  return kConsoleLostStatus;
}

// An answer's status, for the build's launcher too: under it every process
// answers the same, without MPI.
int answeredToLauncher(int status) {
  tellLauncher(status);
  return status;
}

// --help, --version or a refused argument: answered before anything in the
// folder is touched, and the first two without MPI.
int answerCommandLine(int& argc, char**& argv, const CommandLine& line) {
  switch (line.request) {
    case CommandLineRequest::Help:
      printHelp(std::cout);
      return answeredToLauncher(answered());
    case CommandLineRequest::Version:
      printVersion(std::cout);
      return answeredToLauncher(answered());
    default:
      break;
  }
  // Under a launcher, a process that ends before MPI starts may end the job
  // before the launcher has passed on what it printed: the job starts MPI,
  // rank 0 says it once, and every process leaves MPI as usual.
  if (launcherTaskCount() == 0 || !platform::missingMpiLibrary().empty()) {
    printRefusal(std::cerr, line.refusedArgument);
    return answeredToLauncher(kUsageStatus);
  }
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) {
    printRefusal(std::cerr, line.refusedArgument);
    tellLauncher(kUsageStatus);
  }
  MPI_Finalize();
  return kUsageStatus;
}

// Debian 12's MPICH (4.0, over UCX) never leaves MPI_Finalize when its
// processes talk over TCP: each disconnects its endpoints and then waits in
// a barrier of the process manager, where it no longer serves its peers'
// disconnects. By then the run is complete: a worker's last message has
// been received (it is sent synchronously), so a process still in
// MPI_Finalize after this long leaves without it. Rank 0 goes first and
// says why; the workers follow.
constexpr int kCoordinatorFinalizeBound = 20;
constexpr int kWorkerFinalizeBound = 25;
// For the people who read standard error: the MPI's own launcher may report
// another status for processes that leave without MPI_Finalize (the build's
// launcher takes rank 0's from its status file).
std::string finalizeNote(int status) {
  return "quelvaric: note: MPI_Finalize has not returned " +
         std::to_string(kCoordinatorFinalizeBound) +
         " s after the run ended (a known fault "
         "of some MPI libraries over TCP, such as MPICH 4.0 with UCX); the run is complete, and "
         "its processes end without it, with the run's status " +
         std::to_string(status) + ".\n";
}

// What standard error still holds at the end gets this long.
constexpr double kLastErrorLinesSeconds = 5;

// The end of every process once its run is over. The bound is armed first:
// nothing after it, neither what standard error still holds nor
// MPI_Finalize, can keep the process from ending with the run's status.
void endProcess(const RunContext& context, ProcessState& state, int status) {
  if (context.rank == 0) {
    tellLauncher(status);
    static const std::string note = finalizeNote(status);
    platform::exitAfter(kCoordinatorFinalizeBound, note.c_str(), status);
  } else {
    platform::exitAfter(kWorkerFinalizeBound, "", status);
  }
  stopProgress(state);
  ErrorLines::process().finish(kLastErrorLinesSeconds);
  MPI_Finalize();
}

}  // namespace

std::string worldSizeProblem(int worldSize) {
  if (worldSize <= kMaxRanks) return {};
  return "quelvaric: this job has " + std::to_string(worldSize) + " processes, but at most " +
         std::to_string(kMaxRanks) + " are supported.";
}

int runQuelvaric(int argc, char** argv, const Workload& workload) {
  // Every line for standard error takes the one way that cannot hold up,
  // end or hang the run.
  const ErrorLinesForStandardError errorLines;
  const CommandLine line = readCommandLine(argc, argv);
  if (line.request != CommandLineRequest::Run) return answerCommandLine(argc, argv, line);
  if (const std::string missing = platform::missingMpiLibrary(); !missing.empty()) {
    sayOnStandardError(missing);
    return kRefusedStatus;
  }
  ProcessState state;
  state.consoleClosed = platform::openClosedStandardStreams().output;
  state.workingDirectory = platform::currentWorkingDirectory();
  state.workingFolder = platform::identityOfPath(".");
  state.tables = createRankTables();
  state.singleStreams = std::make_unique<SingleNodeStreams>();

  const MpiStart start = startMpi(argc, argv);
  const RunContext& context = start.context;
  if (refuseJob(context)) {
    if (context.rank == 0) tellLauncher(kRefusedStatus);
    MPI_Finalize();
    return kRefusedStatus;
  }
  // A console that goes away (a pipe into head, a logger that restarts)
  // must not end the run: its results file still gets every line.
  platform::ignoreBrokenPipes();
  state.progress = startProgress(context, start.threadLevel);
  state.watchedOutput = std::make_unique<WatchedStandardOutput>(*state.progress);
  const int status = context.rank == 0 ? runCoordinator(context, workload, state)
                                       : runWorker(context, workload, state);
  endProcess(context, state, status);
  return status;
}

}  // namespace quelvaric
