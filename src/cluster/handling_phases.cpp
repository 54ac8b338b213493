#include "cluster/handling_phases.h"

#include <sstream>

#include "cluster/phase_report.h"
#include "cluster/rank_files.h"
#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

void workerStreamHandling(const RunContext& context, const Workload& workload, RankTables& tables,
                          std::ostream& warnings) {
  const int rank = context.rank;
  tables.ownRanks[rank] = rank;
  buildRankDataName(tables.handlingName, rank, context.fileHostName());
  FileFailures failures;
  const TimedStretch stretch = measure(warnings, tables.handlingName, [&] {
    for (std::int64_t i = 0; i < workload.handlingCount; ++i) {
      // Built anew inside the stretch, as the cluster phases always have: their
      // figures include it, and results files are compared across versions.
      buildRankDataName(tables.handlingName, rank, context.fileHostName());
      streamHandlingIteration(tables.handlingOut[rank], tables.handlingIn[rank],
                              tables.handlingName, failures);
    }
  });
  recordPhaseTimes(tables.times(Measurement::StreamHandling), rank, stretch.start, stretch.end,
                   workload.handlingCount);
  std::ostringstream failed;
  warnIfAnyFailed(failed, workerPhaseName(Measurement::StreamHandling), tables.handlingName,
                  failures, workload.handlingCount);
  sendPhaseResult(context, tables, Measurement::StreamHandling, failed.str(), warnings);
}

void workerDescriptorHandling(const RunContext& context, const Workload& workload,
                              RankTables& tables, std::ostream& warnings) {
  const int rank = context.rank;
  tables.ownRanks[rank] = rank;
  buildRankDataName(tables.descriptorName, rank, context.fileHostName());
  FileFailures failures;
  const TimedStretch stretch = measure(warnings, tables.descriptorName, [&] {
    for (std::int64_t i = 0; i < workload.handlingCount; ++i) {
      // Built anew inside the stretch, as the cluster phases always have: their
      // figures include it, and results files are compared across versions.
      buildRankDataName(tables.descriptorName, rank, context.fileHostName());
      descriptorHandlingIteration(tables.handlingDescriptor[rank], tables.descriptorName, failures);
    }
  });
  recordPhaseTimes(tables.times(Measurement::DescriptorHandling), rank, stretch.start, stretch.end,
                   workload.handlingCount);
  std::ostringstream failed;
  warnIfAnyFailed(failed, workerPhaseName(Measurement::DescriptorHandling), tables.descriptorName,
                  failures, workload.handlingCount);
  sendPhaseResult(context, tables, Measurement::DescriptorHandling, failed.str(), warnings);
}

// On the console the text after the worker's name starts with a blank; in
// the results file it does not, and existing results files show the name
// running into "The system".
void printHandlingWorkerLines(const ReportChannels& channels, const std::string& prefix,
                              double elapsed, double rate) {
  valueLine(channels.console, prefix + kAfterHost + kSpentLabel, elapsed, kSecondsUnit);
  valueLine(channels.console, prefix + kAfterHost + kProcessLabel, rate, kFilesUnit);
  valueLine(channels.results, prefix + kSpentLabel, elapsed, kSecondsUnit);
  valueLine(channels.results, prefix + kProcessLabel, rate, kFilesUnit);
}

void coordinatorHandlingPhase(const RunContext& context, RankTables& tables,
                              const ReportChannels& channels, Measurement phase,
                              const char* heading, double singleNodeRate) {
  headingPair(channels, heading);
  const double phaseTotal = collectPhaseResults(
      context, tables, phase, [&](const std::string& prefix, double elapsed, double rate) {
        printHandlingWorkerLines(channels, prefix, elapsed, rate);
      });
  echoValueLine(channels, kHandlingTotalLabel, phaseTotal, kFilesUnit);
  printImprovementLine(channels, phaseTotal, singleNodeRate);
  writeBlankLines(channels.console, 3);
  writeBlankLines(channels.results, 2);
  echoValueLine(channels, kHandlingAverageLabel, phaseAverage(phaseTotal, context.worldSize),
                kFilesUnit);
  blankPair(channels);
}

}  // namespace

void workerHandlingPhases(const RunContext& context, const Workload& workload, RankTables& tables,
                          std::ostream& warnings) {
  workerStreamHandling(context, workload, tables, warnings);
  workerDescriptorHandling(context, workload, tables, warnings);
}

void coordinatorHandlingPhases(const RunContext& context, RankTables& tables,
                               const ReportChannels& channels, const SingleNodeRates& rates) {
  echoLine(channels, kMultiThreadLine);
  coordinatorHandlingPhase(context, tables, channels, Measurement::StreamHandling,
                           kLowerHandlingHeading, rates.streamHandling);
  coordinatorHandlingPhase(context, tables, channels, Measurement::DescriptorHandling,
                           kHigherHandlingHeading, rates.descriptorHandling);
}

}  // namespace quelvaric
