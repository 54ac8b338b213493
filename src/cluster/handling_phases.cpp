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
  FileFailures failures(&site.progress.failures());
  ProgressCount& handled = site.progress.done();
  runWorkerPhase(
      site, {Measurement::StreamHandling, tables.handlingName, count},
      [&] {
        const auto nameEach = [&] {
          buildRankDataName(tables.handlingName, rank, site.context.fileHostName());
          return static_cast<const char*>(tables.handlingName);
        };
        streamHandlingWork(tables.handlingOut[rank], tables.handlingIn[rank], count, nameEach,
                           handled, failures);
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
  FileFailures failures(&site.progress.failures());
  ProgressCount& handled = site.progress.done();
  runWorkerPhase(
      site, {Measurement::DescriptorHandling, tables.descriptorName, count},
      [&] {
        const auto nameEach = [&] {
          buildRankDataName(tables.descriptorName, rank, site.context.fileHostName());
          return static_cast<const char*>(tables.descriptorName);
        };
        descriptorHandlingWork(tables.handlingDescriptor[rank], count, nameEach, handled, failures);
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
  const ClusterSectionBlanks& blanks = kHandlingSectionBlanks;
  echoValueLine(channels, kHandlingTotalLabel, phaseTotal, kFilesUnit);
  printImprovementLine(channels, phaseTotal, site.rates[phase.measurement]);
  writeBlankLines(channels.console, blanks.beforeAverages + kConsoleHandlingExtraBlanks);
  writeBlankLines(channels.results, blanks.beforeAverages);
  echoValueLine(channels, kHandlingAverageLabel, phaseAverage(phaseTotal, site.context.worldSize),
                kFilesUnit);
  writeBlankLines(channels.console, blanks.after);
  writeBlankLines(channels.results, blanks.after);
}

}  // namespace quelvaric
