/*
 * Prints the coordinator's report of one section of character or block phases.
 * reportThroughputSection collects each phase in run order through collectPhaseResults, which
 * calls printWorkerLines for every worker as its result arrives, and keeps each phase's total of
 * rates by measurement index. The totals then give both channels the overall lines, the
 * improvement over rank 0's single-node rate and the averages per worker, with the writing phase
 * always before the reading one.
 */
#include "cluster/throughput_report.h"

#include "cluster/phase_report.h"
#include "format/results_format.h"
#include "format/section_shapes.h"

namespace quelvaric {
namespace {

void printWorkerLines(const ReportChannels& channels, const char* elapsedUnit,
                      const std::string& prefix, double elapsed, double rate) {
  const std::string worker = prefix + kAfterHost;
  // The console and the results file differ only in the millions unit, "Access" against
  // "Accesses"; neither channel puts the worker prefix on the megabytes line.
  valueLine(channels.console, worker + kSpentLabel, elapsed, elapsedUnit);
  valueLine(channels.console, worker + kAccessesLabel, inMillions(rate),
            kConsoleWorkerMillionsUnit);
  valueLine(channels.console, kMegabytesLabel, inMegabytes(rate), kMegabytesUnit);
  valueLine(channels.results, worker + kSpentLabel, elapsed, elapsedUnit);
  valueLine(channels.results, worker + kAccessesLabel, inMillions(rate), kMillionsUnit);
  valueLine(channels.results, kMegabytesLabel, inMegabytes(rate), kMegabytesUnit);
}

double collectThroughputPhase(const CoordinatorSite& site, const MeasurementTraits& phase) {
  // Chosen once for the phase, so every worker's elapsed line ends alike, "to Write." or "to
  // Read.".
  const char* elapsedUnit = workerElapsedUnit(phase.direction);
  return collectPhaseResults(
      site.context, site.tables, phase.measurement,
      [&](const std::string& prefix, double elapsed, double rate) {
        printWorkerLines(site.channels, elapsedUnit, prefix, elapsed, rate);
      },
      site.progress);
}

void printTotalLines(std::ostream& channel, const char* direction, const char* speed,
                     double total) {
  valueLine(channel, kThroughputTotalLabel, inMillions(total),
            std::string(kThroughputTotalUnit) + direction);
  valueLine(channel, std::string(kMegabytesTotalStart) + speed + kMegabytesTotalEnd,
            inMegabytes(total), kMegabytesUnit);
}

}  // namespace

void reportThroughputSection(const CoordinatorSite& site, const MeasurementSection& section) {
  const RunContext& context = site.context;
  const ReportChannels& channels = site.channels;
  const SingleNodeRates& rates = site.rates;
  const ThroughputSummaryForm& form = throughputForm(section.first().counted);
  headingPair(channels, section.first().resultsHeading);
  // Indexed by measurement, because the block section collects its read phase before its write
  // phase while the lines below print writing first.
  double totals[kMeasurementCount] = {};
  for (const MeasurementTraits* phase : section.members) {
    totals[index(phase->measurement)] = collectThroughputPhase(site, *phase);
  }
  const Measurement writePhase = section.inDirection(Direction::Write).measurement;
  const Measurement readPhase = section.inDirection(Direction::Read).measurement;
  const double writeTotal = totals[index(writePhase)];
  const double readTotal = totals[index(readPhase)];
  const double singleNodeWriteRate = rates[writePhase];
  const double singleNodeReadRate = rates[readPhase];

  const ClusterSectionBlanks& blanks = form.blanks;
  // The improvement line writes to both channels itself, so each loop ends before it, keeping the
  // console's and the file's lines in the same order.
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    writeBlankLines(*channel, blanks.beforeTotals);
    printTotalLines(*channel, kWriteDirection, kWritingSpeed, writeTotal);
  }
  printImprovementLine(channels, writeTotal, singleNodeWriteRate);
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    printTotalLines(*channel, kReadDirection, kReadingSpeed, readTotal);
  }
  printImprovementLine(channels, readTotal, singleNodeReadRate);
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    writeBlankLines(*channel, blanks.beforeAverages);
    valueLine(*channel, form.averageWritingLabel,
              inMegabytes(phaseAverage(writeTotal, context.worldSize)), form.averageWritingUnit);
  }
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    writeBlankLines(*channel, blanks.betweenAverages);
    valueLine(*channel, form.averageReadingLabel,
              inMegabytes(phaseAverage(readTotal, context.worldSize)), kAverageReadingUnit);
  }
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    writeBlankLines(*channel, blanks.after);
  }
}

}  // namespace quelvaric
