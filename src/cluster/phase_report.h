#pragma once

#include <mpi.h>

#include <array>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "format/results_format.h"
#include "progress/progress.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// A worker's results on their way to rank 0. Each phase's result is five
// messages with tag 0: its rate, its elapsed time, the processor name
// without its NUL, its rank, and the phase's failure warnings (none when it
// went well), each its own entry only, so that no message grows with the
// job. The sends do not wait for rank 0, which takes them only after its
// own single-node suite; complete() waits for all of them, and so does the
// destructor, so that no send outlives the buffers it sends from (the
// tables, and the copies held here).
class ResultSends {
 public:
  ResultSends();
  ~ResultSends();
  ResultSends(const ResultSends&) = delete;
  ResultSends& operator=(const ResultSends&) = delete;

  // failureWarnings holds the warning lines as the passes' warn functions
  // wrote them; they are printed on warnings first. stalls are the stalls
  // named since the last result, which rank 0 records.
  void send(const RunContext& context, const RankTables& tables, Measurement phase,
            const std::string& failureWarnings, const std::vector<StallRecord>& stalls,
            std::ostream& warnings);
  void complete();

 private:
  std::vector<MPI_Request> requests_;
  // The rank of each phase's result, copied: the phases write their rank
  // into ownRanks again while earlier sends from there may be in flight.
  std::array<int, kMeasurementCount> ranks_{};
  // The failure warnings of each phase, without their lead.
  std::array<std::string, kMeasurementCount> failures_;
};

// Prints one worker's lines of a phase, given its workerPrefix and figures.
using WorkerLinePrinter =
    std::function<void(const std::string& prefix, double elapsed, double rate)>;

// Receives the results of one phase from ranks 1, 2, ... in ascending order,
// each from its own explicit source, prints each worker's lines as soon as
// its result is in, keeps its warnings in tables.recordedWarnings, and
// returns the sum of the workers' rates. progress counts the results in.
double collectPhaseResults(const RunContext& context, RankTables& tables, Measurement phase,
                           const WorkerLinePrinter& printWorkerLines, Progress& progress);

// "Thread:3 @node07": the start of every per-worker line.
std::string workerPrefix(int rank, const std::string& workerName);

// After the last report line, one warning for each of tables'
// recordedWarnings: measurement by measurement in run order, rank 0's
// first, then the workers' in rank order, stalls between measurements
// last. "Warning: Thread:3 @node07: <what the worker warned>" in the
// results file ("Warning: <what rank 0 warned>" for rank 0's), the same
// after "quelvaric: warning: " on the warnings channel, except rank 0's
// failures, which it said there when they happened.
void reportRecordedWarnings(const ReportChannels& channels, const RankTables& tables);

// Rank 0's own warnings for the record: the failed measurements' lines as
// warnFailedMeasurement wrote them (without their lead), and the stalls it
// named.
void recordCoordinatorWarnings(RankTables& tables, const std::vector<std::string>& failures,
                               const std::vector<StallRecord>& stalls);

// Whether a measurement of rank 0 or of a worker failed.
bool anyMeasurementFailed(const RankTables& tables);

// The total per worker; the coordinator is not a worker.
double phaseAverage(double phaseTotal, int worldSize);

// "Multi-Thread Improvements: <total / single-node rate> times." on both channels.
void printImprovementLine(const ReportChannels& channels, double phaseTotal, double singleNodeRate);

}  // namespace quelvaric
