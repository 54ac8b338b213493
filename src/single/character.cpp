#include "single/character.h"

#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

// The rate of a pass and its figure lines on both channels.
void reportCharacterPass(SingleNodeSuite& suite, Measurement measurement,
                         const TimedStretch& stretch) {
  const Workload& workload = suite.workload;
  const double elapsed = stretch.elapsed();
  const double rate =
      static_cast<double>(workload.characterCount + workload.characterSecondCount) / elapsed;
  suite.rates[measurement] = rate;
  const char* elapsedUnit = singleNodeElapsedUnit(traitsOf(measurement).direction);
  printThroughputFigures(suite.channels.console, elapsedUnit, elapsed, rate);
  printThroughputFigures(suite.channels.results, elapsedUnit, elapsed, rate);
}

}  // namespace

void characterWritePass(SingleNodeSuite& suite) {
  FileWriteStream& out = suite.streams.singleCharacterOut;
  const Workload& workload = suite.workload;
  OpenOutcome open{};
  const TimedStretch stretch = measure(suite.channels.warnings, kSingleDataFile, [&] {
    open = openForPass(out, kSingleDataFile);
    writeCharacterPasses(out, workload.characterCount, workload.characterSecondCount);
  });
  warnIfPassFailed(suite.channels.warnings, traitsOf(Measurement::CharacterWrite).singleNodeName,
                   kSingleDataFile, open, out);
  reportCharacterPass(suite, Measurement::CharacterWrite, stretch);
}

void characterReadPass(SingleNodeSuite& suite) {
  FileReadStream& in = suite.streams.singleCharacterIn;
  const std::int64_t secondCount = suite.workload.characterSecondCount;
  ReadFileCheck check = checkBeforeRead(kSingleDataFile, suite.streams.singleCharacterOut);
  OpenOutcome open{};
  const TimedStretch stretch = measure(suite.channels.warnings, kSingleDataFile, [&] {
    open = openForPass(in, kSingleDataFile);
    readCharacterPasses(in, open.opened, suite.channels.console, secondCount, check);
  });
  warnIfReadPassFailed(suite.channels.warnings, traitsOf(Measurement::CharacterRead).singleNodeName,
                       kSingleDataFile, open, in, check);
  reportCharacterPass(suite, Measurement::CharacterRead, stretch);
  in.close();
}

}  // namespace quelvaric
