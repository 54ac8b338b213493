/*
 * Runs the character test without a suite object. characterTest prints the low-speeds heading and
 * then runs the write pass before the read pass, because the read pass reads the data file the
 * write pass produced. Each pass times its file calls with measure and stores characters per
 * second in rates, computed from the workload counts. It then warns on failure and prints its
 * figures to both the console and results channels.
 */
#include "single/character_test.h"

#include "passes/timed_stretch.h"

namespace quelvaric {

// The write stream stays open: every character already reached the file
// through its flush, and the block test reads the file while it is open.
void characterWritePass(const ReportChannels& channels, const Workload& workload,
                        FileWriteStream& out, SingleNodeRates& rates) {
  OpenOutcome open{};
  const TimedStretch stretch = measure(channels.warnings, kSingleDataFile, [&] {
    open = openForPass(out, kSingleDataFile);
    writeCharacterPasses(out, workload.characterCount, workload.characterSecondCount);
  });
  const double elapsed = stretch.elapsed();
  // For example, 1000 plus 200 characters in 0.5 seconds gives 2400 per second.
  rates.characterWrite =
      static_cast<double>(workload.characterCount + workload.characterSecondCount) / elapsed;
  warnIfPassFailed(channels.warnings, "character write pass", kSingleDataFile, open, out);
  printThroughputFigures(channels.console, kWriteSecondsUnit, elapsed, rates.characterWrite);
  printThroughputFigures(channels.results, kWriteSecondsUnit, elapsed, rates.characterWrite);
}

void characterReadPass(const ReportChannels& channels, const Workload& workload,
                       SingleNodeStreams& streams, SingleNodeRates& rates) {
  FileReadStream& in = streams.singleCharacterIn;
  // The check is taken before the open, while singleCharacterOut still holds the file open for
  // writing.
  ReadFileCheck check = checkBeforeRead(kSingleDataFile, streams.singleCharacterOut);
  OpenOutcome open{};
  const TimedStretch stretch = measure(channels.warnings, kSingleDataFile, [&] {
    open = openForPass(in, kSingleDataFile);
    readCharacterPasses(in, open.opened, channels.console, workload.characterSecondCount, check);
  });
  const double elapsed = stretch.elapsed();
  rates.characterRead =
      static_cast<double>(workload.characterCount + workload.characterSecondCount) / elapsed;
  // The rate is already stored, so a failed read still leaves a figure in rates.
  warnIfReadPassFailed(channels.warnings, "character read pass", kSingleDataFile, open, in, check);
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    printThroughputFigures(*channel, kSingleReadSecondsUnit, elapsed, rates.characterRead);
    writeBlankLines(*channel, 1);
  }
  // Closes only the read stream; singleCharacterOut stays open for the block test.
  in.close();
}

void characterTest(const ReportChannels& channels, const Workload& workload,
                   SingleNodeStreams& streams, SingleNodeRates& rates) {
  headingPair(channels, kLowSpeedsHeading);
  characterWritePass(channels, workload, streams.singleCharacterOut, rates);
  characterReadPass(channels, workload, streams, rates);
}

}  // namespace quelvaric
