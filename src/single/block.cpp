#include "single/block.h"

#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

// The rate of a pass and its figure lines on both channels.
void reportBlockPass(SingleNodeSuite& suite, Measurement measurement, const TimedStretch& stretch) {
  const double elapsed = stretch.elapsed();
  const double rate = static_cast<double>(blockBytesMoved(suite.blockSize, 2)) / elapsed;
  suite.rates[measurement] = rate;
  const char* elapsedUnit = singleNodeElapsedUnit(traitsOf(measurement).direction);
  printThroughputFigures(suite.channels.console, elapsedUnit, elapsed, rate);
  printThroughputFigures(suite.channels.results, elapsedUnit, elapsed, rate);
}

}  // namespace

void blockReadPass(SingleNodeSuite& suite) {
  SingleNodeStreams& streams = suite.streams;
  FileReadStream& in = streams.singleBlockIn;
  ReadFileCheck check = checkBeforeRead(kSingleDataFile, streams.singleCharacterOut);
  OpenOutcome open{};
  std::int64_t size = 0;
  const TimedStretch stretch = measure(suite.channels.warnings, kSingleDataFile, [&] {
    open = openForPass(in, kSingleDataFile);
    size = readBlockPasses(in, suite.blockBuffer, 2, check);
  });
  suite.blockSize = size;
  warnIfReadPassFailed(suite.channels.warnings, traitsOf(Measurement::BlockRead).singleNodeName,
                       kSingleDataFile, open, in, check);
  reportBlockPass(suite, Measurement::BlockRead, stretch);
}

void blockWritePass(SingleNodeSuite& suite) {
  SingleNodeStreams& streams = suite.streams;
  FileWriteStream& out = streams.singleBlockOut;
  const char* block = suite.blockBuffer.get();
  const std::int64_t size = suite.blockSize;
  const std::int64_t half = size / 2;
  OpenOutcome open{};
  const TimedStretch stretch = measure(suite.channels.warnings, kSingleCopyFile, [&] {
    open = openForPass(out, kSingleCopyFile);
    writeBlockPasses(out, block, size, half);
  });
  const char* name = traitsOf(Measurement::BlockWrite).singleNodeName;
  warnIfPassFailed(suite.channels.warnings, name, kSingleCopyFile, open, out);
  warnIfNothingWritten(suite.channels.warnings, name, kSingleCopyFile, open, size);
  reportBlockPass(suite, Measurement::BlockWrite, stretch);
  streams.singleBlockIn.close();
  streams.singleBlockOut.close();
  streams.singleCharacterOut.close();
}

}  // namespace quelvaric
