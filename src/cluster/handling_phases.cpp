#include "cluster/handling_phases.h"

#include "cluster/rank_files.h"
#include "format/results_format.h"

namespace quelvaric {

namespace {

// The frame both handling phases share. The names are built anew inside the
// stretch, as the cluster phases always have: their figures include it, and
// results files are compared across versions. work(count, nameEach,
// handled, failures) is the phase's own loop.
template <typename Work>
void workerHandlingPhase(const WorkerSite& site, Measurement phase, char (&name)[kNameBufferSize],
                         Work&& work) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  const std::int64_t count = site.workload.handlingCount;
  tables.ownRanks[rank] = rank;
  buildRankDataName(name, rank, site.context.fileHostName());
  FileFailures failures(&site.progress.failures());
  ProgressCount& handled = site.progress.done();
  runWorkerPhase(
      site, {phase, name, count},
      [&] {
        const auto nameEach = [&] {
          buildRankDataName(name, rank, site.context.fileHostName());
          return static_cast<const char*>(name);
        };
        work(count, nameEach, handled, failures);
      },
      [&] { return count; },
      [&](std::ostream& failed, const char* phaseName) {
        warnIfAnyFailed(failed, phaseName, name, failures, count);
      });
}

}  // namespace

void workerStreamHandling(const WorkerSite& site) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  workerHandlingPhase(site, Measurement::StreamHandling, tables.handlingName,
                      [&](std::int64_t count, const auto& nameEach, ProgressCount& handled,
                          FileFailures& failures) {
                        streamHandlingWork(tables.handlingOut[rank], tables.handlingIn[rank], count,
                                           nameEach, handled, failures);
                      });
}

void workerDescriptorHandling(const WorkerSite& site) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  workerHandlingPhase(site, Measurement::DescriptorHandling, tables.descriptorName,
                      [&](std::int64_t count, const auto& nameEach, ProgressCount& handled,
                          FileFailures& failures) {
                        descriptorHandlingWork(tables.handlingDescriptor[rank], count, nameEach,
                                               handled, failures);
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
