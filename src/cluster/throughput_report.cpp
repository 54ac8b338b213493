#include "cluster/throughput_report.h"

#include "cluster/phase_report.h"
#include "format/results_format.h"

namespace quelvaric {
namespace {

// The second line says "Access" on the console and "Accesses" in the
// results file, as both have always read.
void printWorkerLines(const ReportChannels& channels, const char* elapsedUnit,
                      const std::string& prefix, double elapsed, double rate) {
  valueLine(channels.console, prefix + " The system spent: ", elapsed, elapsedUnit);
  valueLine(channels.console, prefix + " It was: ", inMillions(rate), " Millions Access/sec.");
  valueLine(channels.console, "Conventionally, it was: ", inMegabytes(rate), " MB/sec.");
  valueLine(channels.results, prefix + " The system spent: ", elapsed, elapsedUnit);
  valueLine(channels.results, prefix + " It was: ", inMillions(rate), " Millions Accesses/sec.");
  valueLine(channels.results, "Conventionally, it was: ", inMegabytes(rate), " MB/sec.");
}

double collectThroughputPhase(const RunContext& context, RankTables& tables,
                              const ReportChannels& channels, ClusterPhase phase,
                              ClusterPhase writePhase) {
  const char* elapsedUnit = phase == writePhase ? " Secs. to Write." : " Secs. to Read.";
  return collectPhaseReports(context, tables, phase,
                             [&](const std::string& prefix, double elapsed, double rate) {
                               printWorkerLines(channels, elapsedUnit, prefix, elapsed, rate);
                             });
}

void printTotalLines(std::ostream& channel, const char* direction, const char* speed,
                     double total) {
  valueLine(channel, "Overall, It was: ", inMillions(total),
            std::string(" Millions Accesses/sec.to ") + direction);
  valueLine(channel,
            std::string("Conventionally, total ") + speed + " speed was: ", inMegabytes(total),
            " MB/sec.");
}

}  // namespace

void coordinatorThroughputPhases(const RunContext& context, RankTables& tables,
                                 const ReportChannels& channels, const char* heading,
                                 ClusterPhase firstPhase, ClusterPhase secondPhase,
                                 ClusterPhase writePhase, double singleNodeWriteRate,
                                 double singleNodeReadRate, const ThroughputSummaryForm& form) {
  echoLine(channels, "Multi-Thread Enabled:");
  headingPair(channels, heading);
  const double firstTotal =
      collectThroughputPhase(context, tables, channels, firstPhase, writePhase);
  const double secondTotal =
      collectThroughputPhase(context, tables, channels, secondPhase, writePhase);
  const double writeTotal = firstPhase == writePhase ? firstTotal : secondTotal;
  const double readTotal = firstPhase == writePhase ? secondTotal : firstTotal;

  for (std::ostream* channel : {&channels.console, &channels.results}) {
    writeBlankLines(*channel, form.blankLinesBefore);
    printTotalLines(*channel, "Write", "writing", writeTotal);
  }
  printImprovementLine(channels, writeTotal, singleNodeWriteRate);
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    printTotalLines(*channel, "Read", "reading", readTotal);
  }
  printImprovementLine(channels, readTotal, singleNodeReadRate);
  blankPair(channels);
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    writeBlankLines(*channel, 1);
    valueLine(*channel, form.averageWritingLabel,
              inMegabytes(phaseAverage(writeTotal, context.worldSize)), form.averageWritingUnit);
  }
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    writeBlankLines(*channel, 1);
    valueLine(*channel, form.averageReadingLabel,
              inMegabytes(phaseAverage(readTotal, context.worldSize)), kAverageReadingUnit);
  }
  if (form.blankLineAfter) blankPair(channels);
}

}  // namespace quelvaric
