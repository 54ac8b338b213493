#pragma once

#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "core/run_context.h"
#include "format/results_format.h"
#include "progress/progress.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// A worker's result of one phase: five messages to rank 0 with tag 0, its
// rate, its elapsed time, the processor name without its NUL, its rank, and
// the phase's failure warnings (none when it went well), each its own entry
// only, so that no message grows with the job. failureWarnings holds the
// warning lines as the passes' warn functions wrote them; they are printed
// on warnings first. The sends do not wait for rank 0; completePhaseResults
// waits for all of them.
void sendPhaseResult(const RunContext& context, const RankTables& tables, Measurement phase,
                     const std::string& failureWarnings, std::ostream& warnings);

// Worker, after its last phase and before MPI_Finalize.
void completePhaseResults();

// Prints one worker's lines of a phase, given its workerPrefix and figures.
using WorkerLinePrinter =
    std::function<void(const std::string& prefix, double elapsed, double rate)>;

// Receives the results of one phase from ranks 1, 2, ... in ascending order,
// each from its own explicit source, prints each worker's lines as soon as
// its result is in, keeps its failures in tables.workerFailures, and
// returns the sum of the workers' rates. progress counts the results in.
double collectPhaseResults(const RunContext& context, RankTables& tables, Measurement phase,
                           const WorkerLinePrinter& printWorkerLines, Progress& progress);

// "Thread:3 @node07": the start of every per-worker line.
std::string workerPrefix(int rank, const std::string& workerName);

// After the last report line, one warning per failed measurement of a
// worker, in phase and rank order: "Warning: Thread:3 @node07: <what the
// worker warned>" in the results file, the same after "quelvaric: warning: "
// on the warnings channel.
void reportWorkerFailures(const ReportChannels& channels, const RankTables& tables);

// The total per worker; the coordinator is not a worker.
double phaseAverage(double phaseTotal, int worldSize);

// "Multi-Thread Improvements: <total / single-node rate> times." on both channels.
void printImprovementLine(const ReportChannels& channels, double phaseTotal, double singleNodeRate);

}  // namespace quelvaric
