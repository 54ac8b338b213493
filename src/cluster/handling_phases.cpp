#include "cluster/handling_phases.h"

#include "cluster/rank_files.h"
#include "format/results_format.h"

namespace quelvaric {

// The names are built anew inside the stretch, as the cluster phases always
// have: their figures include it, and results files are compared across
// versions.

void workerStreamHandling(const WorkerSite& site) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  const std::int64_t count = site.workload.handlingCount;
  tables.ownRanks[rank] = rank;
  buildRankDataName(tables.handlingName, rank, site.context.fileHostName());
  FileFailures failures;
  ProgressCount& handled = site.progress.done();
  runWorkerPhase(
      site, {Measurement::StreamHandling, tables.handlingName, count},
      [&] {
        for (std::int64_t i = 0; i < count; ++i) {
          buildRankDataName(tables.handlingName, rank, site.context.fileHostName());
          streamHandlingIteration(tables.handlingOut[rank], tables.handlingIn[rank],
                                  tables.handlingName, failures);
          handled.set(i + 1);
        }
      },
      [&] { return count; },
      [&](std::ostream& failed, const char* phaseName) {
        warnIfAnyFailed(failed, phaseName, tables.handlingName, failures, count);
      });
}

void workerDescriptorHandling(const WorkerSite& site) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  const std::int64_t count = site.workload.handlingCount;
  tables.ownRanks[rank] = rank;
  buildRankDataName(tables.descriptorName, rank, site.context.fileHostName());
  FileFailures failures;
  ProgressCount& handled = site.progress.done();
  runWorkerPhase(
      site, {Measurement::DescriptorHandling, tables.descriptorName, count},
      [&] {
        for (std::int64_t i = 0; i < count; ++i) {
          buildRankDataName(tables.descriptorName, rank, site.context.fileHostName());
          descriptorHandlingIteration(tables.handlingDescriptor[rank], tables.descriptorName,
                                      failures);
          handled.set(i + 1);
        }
      },
      [&] { return count; },
      [&](std::ostream& failed, const char* phaseName) {
        warnIfAnyFailed(failed, phaseName, tables.descriptorName, failures, count);
      });
}

namespace {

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

}  // namespace

void reportHandlingPhase(const CoordinatorSite& site, const MeasurementTraits& phase) {
  const ReportChannels& channels = site.channels;
  headingPair(channels, phase.resultsHeading);
  const double phaseTotal = collectPhaseResults(
      site.context, site.tables, phase.measurement,
      [&](const std::string& prefix, double elapsed, double rate) {
        printHandlingWorkerLines(channels, prefix, elapsed, rate);
      },
      site.progress);
  echoValueLine(channels, kHandlingTotalLabel, phaseTotal, kFilesUnit);
  printImprovementLine(channels, phaseTotal, site.rates[phase.measurement]);
  writeBlankLines(channels.console, 3);
  writeBlankLines(channels.results, 2);
  echoValueLine(channels, kHandlingAverageLabel, phaseAverage(phaseTotal, site.context.worldSize),
                kFilesUnit);
  blankPair(channels);
}

}  // namespace quelvaric
