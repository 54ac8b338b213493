#include "single/character_test.h"

#include "run/clock.h"
#include "single/file_work.h"

namespace quelvaric {
namespace {

void printCharacterFigures(std::ostream& channel, const char* elapsedUnit, double elapsed,
                           double rate) {
  valueLine(channel, "The system spent: ", elapsed, elapsedUnit);
  valueLine(channel, "It was: ", inMillions(rate), " Millions Accesses/sec.");
  valueLine(channel, "Conventionally, it was: ", inMegabytes(rate), " MB/sec.");
}

// The write stream stays open: every character already reached the file
// through its flush, and the block test reads the file while it is open.
void characterWritePass(const ReportChannels& channels, const Workload& workload,
                        std::ofstream& out, SingleNodeRates& rates) {
  const double start = wallSeconds();
  out.open(kSingleDataFile, kBinaryWrite);
  const bool opened = out.is_open();
  const int openError = opened ? 0 : errno;
  writeCharacters(out, workload.characterCount);
  out.seekp(0);
  out.seekp(workload.characterSecondCount);
  writeCharacters(out, workload.characterSecondCount);
  const double end = wallSeconds();

  const double elapsed = end - start;
  rates.lowWrite =
      static_cast<double>(workload.characterCount + workload.characterSecondCount) / elapsed;
  printCharacterFigures(channels.console, " Secs. to Write.", elapsed, rates.lowWrite);
  printCharacterFigures(channels.results, " Secs. to Write.", elapsed, rates.lowWrite);
  warnIfPassFailed(channels.warnings, "character write pass", kSingleDataFile, opened, openError,
                   out);
}

void characterReadPass(const ReportChannels& channels, const Workload& workload,
                       std::ifstream& in, SingleNodeRates& rates) {
  makeUnbuffered(in);
  const double start = wallSeconds();
  in.open(kSingleDataFile, kBinaryRead);
  const bool opened = in.is_open();
  const int openError = opened ? 0 : errno;
  in.seekg(0);
  if (opened) {
    readCharactersToEnd(in);
  } else {
    writeLine(channels.console, "Unable to open file");
  }
  in.clear();
  in.seekg(0);
  in.seekg(workload.characterSecondCount);
  readCharacters(in, workload.characterSecondCount);
  const double end = wallSeconds();

  const double elapsed = end - start;
  rates.lowRead =
      static_cast<double>(workload.characterCount + workload.characterSecondCount) / elapsed;
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    printCharacterFigures(*channel, " Secs. to Read:", elapsed, rates.lowRead);
    writeBlankLines(*channel, 1);
  }
  warnIfPassFailed(channels.warnings, "character read pass", kSingleDataFile, opened, openError,
                   in);
  in.close();
}

}  // namespace

void characterTest(const ReportChannels& channels, const Workload& workload,
                   SingleNodeStreams& streams, SingleNodeRates& rates) {
  headingPair(channels, "Low writing and reading speeds:");
  characterWritePass(channels, workload, streams.singleLowOut, rates);
  characterReadPass(channels, workload, streams.singleLowIn, rates);
}

}  // namespace quelvaric
