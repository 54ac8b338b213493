#pragma once

#include <functional>
#include <string>

#include "core/run_context.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// A worker's report of one phase: four blocking sends to rank 0 with tag 0,
// the phase's rate table, its elapsed table (worldSize doubles each), the
// processor name without its NUL, and ownRanks (worldSize ints). Only the
// slot of the sender's rank is meaningful.
void sendPhaseResult(const RunContext& context, const RankTables& tables, ClusterPhase phase);

// Prints one worker's lines of a phase, given its workerPrefix and figures.
using WorkerLinePrinter =
    std::function<void(const std::string& prefix, double elapsed, double rate)>;

// Receives the reports of one phase from ranks 1, 2, ... in ascending order,
// each from its own explicit source, prints each worker's lines as soon as
// its report is in, and returns the sum of the workers' rates.
double collectPhaseResults(const RunContext& context, RankTables& tables, ClusterPhase phase,
                           const WorkerLinePrinter& printWorkerLines);

// "Thread:3 @node07": the start of every per-worker line.
std::string workerPrefix(int rank, const std::string& workerName);

// The total per worker; the coordinator is not a worker.
double phaseAverage(double phaseTotal, int worldSize);

// "Multi-Thread Improvements: <total / single-node rate> times." on both channels.
void printImprovementLine(const ReportChannels& channels, double phaseTotal, double singleNodeRate);

}  // namespace quelvaric
