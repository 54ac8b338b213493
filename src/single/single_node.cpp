/*
 * Drives the coordinator's single-node suite. Sections run in the order measurementSections()
 * gives, each with its heading, its members dispatched one by one, and closing blank lines for
 * throughput sections. reportThroughputPass is the shared ending of the character and block
 * passes.
 */
#include "single/single_node.h"

#include "single/block.h"
#include "single/character.h"
#include "single/handling.h"

namespace quelvaric {
namespace {

// Each enumerator maps to one test or pass, and every case returns the callee's void result.
void runSingleNodeMeasurement(SingleNodeSuite& suite, Measurement measurement) {
  switch (measurement) {
    case Measurement::StreamHandling:
      return streamHandlingTest(suite);
    case Measurement::DescriptorHandling:
      return descriptorHandlingTest(suite);
    case Measurement::CharacterWrite:
      return characterWritePass(suite);
    case Measurement::CharacterRead:
      return characterReadPass(suite);
    case Measurement::BlockRead:
      return blockReadPass(suite);
    case Measurement::BlockWrite:
      return blockWritePass(suite);
  }
}

}  // namespace

void runSingleNodeSection(SingleNodeSuite& suite, const MeasurementSection& section) {
  headingPair(suite.channels, section.first().consoleHeading, section.first().resultsHeading);
  for (const MeasurementTraits* member : section.members) {
    runSingleNodeMeasurement(suite, member->measurement);
  }
  // Only throughput sections get the extra blank lines, and their count comes from the first
  // member's counted form.
  if (!section.first().isThroughput()) return;
  const int blankLines = throughputForm(section.first().counted).singleNodeBlankLinesAfter;
  writeBlankLines(suite.channels.console, blankLines);
  writeBlankLines(suite.channels.results, blankLines);
}

void runSingleNodeTests(SingleNodeSuite& suite) {
  for (const MeasurementSection& section : measurementSections()) {
    runSingleNodeSection(suite, section);
  }
}

void reportThroughputPass(SingleNodeSuite& suite, Measurement measurement, double elapsed,
                          std::int64_t count) {
  // 50,000,000 units in 4 seconds give 12,500,000 per second, stored before the lines print it
  // scaled to millions and megabytes.
  const double rate = static_cast<double>(count) / elapsed;
  suite.rates[measurement] = rate;
  const char* elapsedUnit = singleNodeElapsedUnit(traitsOf(measurement).direction);
  for (std::ostream* channel : {&suite.channels.console, &suite.channels.results}) {
    valueLine(*channel, kSpentLabel, elapsed, elapsedUnit);
    valueLine(*channel, kAccessesLabel, inMillions(rate), kMillionsUnit);
    valueLine(*channel, kMegabytesLabel, inMegabytes(rate), kMegabytesUnit);
  }
}

}  // namespace quelvaric
