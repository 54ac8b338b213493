#pragma once

#include <functional>
#include <string>

#include "core/run_context.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// A worker's result of one phase: four messages to rank 0 with tag 0, its
// rate, its elapsed time, the processor name without its NUL, and its rank,
// each its own entry only, so that no message grows with the job. The sends
// do not wait for rank 0; completePhaseResults waits for all of them.
void sendPhaseResult(const RunContext& context, const RankTables& tables, Measurement phase);

// Worker, after its last phase and before MPI_Finalize.
void completePhaseResults();

// Prints one worker's lines of a phase, given its workerPrefix and figures.
using WorkerLinePrinter =
    std::function<void(const std::string& prefix, double elapsed, double rate)>;

// Receives the results of one phase from ranks 1, 2, ... in ascending order,
// each from its own explicit source, prints each worker's lines as soon as
// its result is in, and returns the sum of the workers' rates.
double collectPhaseResults(const RunContext& context, RankTables& tables, Measurement phase,
                           const WorkerLinePrinter& printWorkerLines);

// "Thread:3 @node07": the start of every per-worker line.
std::string workerPrefix(int rank, const std::string& workerName);

// The total per worker; the coordinator is not a worker.
double phaseAverage(double phaseTotal, int worldSize);

// "Multi-Thread Improvements: <total / single-node rate> times." on both channels.
void printImprovementLine(const ReportChannels& channels, double phaseTotal, double singleNodeRate);

}  // namespace quelvaric
