/*
 * Runs the block test without a suite object. blockTest prints the high-speeds heading and runs a
 * read pass that fills blockBuffer and returns the file's length. It hands that length and the
 * buffer to the write pass, then closes all three streams. Each pass times its file calls with
 * measure and stores bytes per second in rates. It then warns on failure and prints the same
 * figures to the console and results channels.
 */
#include "single/block_test.h"

#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

// Returns the data file's length. A file that cannot be opened has no
// length; it counts as empty, so nothing is allocated or moved.
std::int64_t blockReadPass(const ReportChannels& channels, SingleNodeStreams& streams,
                           SingleNodeRates& rates, std::unique_ptr<char[]>& blockBuffer) {
  FileReadStream& in = streams.singleBlockIn;
  ReadFileCheck check = checkBeforeRead(kSingleDataFile, streams.singleCharacterOut);
  OpenOutcome open{};
  std::int64_t size = 0;
  const TimedStretch stretch = measure(channels.warnings, kSingleDataFile, [&] {
    open = openForPass(in, kSingleDataFile);
    size = readBlockPasses(in, blockBuffer, 2, check);
  });
  const double elapsed = stretch.elapsed();
  // The rate is stored before any warning, so a failed pass still leaves a figure in rates.
  rates.blockRead = static_cast<double>(blockBytesMoved(size, 2)) / elapsed;
  warnIfReadPassFailed(channels.warnings, "block read pass", kSingleDataFile, open, in, check);
  // Console and results get identical figures; only the write pass adds the trailing blank lines.
  printThroughputFigures(channels.console, kSingleReadSecondsUnit, elapsed, rates.blockRead);
  printThroughputFigures(channels.results, kSingleReadSecondsUnit, elapsed, rates.blockRead);
  return size;
}

void blockWritePass(const ReportChannels& channels, FileWriteStream& out, std::int64_t size,
                    SingleNodeRates& rates, const char* block) {
  // Truncating division: a size of 7 writes 7 and then 3 bytes.
  const std::int64_t half = size / 2;
  OpenOutcome open{};
  const TimedStretch stretch = measure(channels.warnings, kSingleCopyFile, [&] {
    open = openForPass(out, kSingleCopyFile);
    writeBlockPasses(out, block, size, half);
  });
  const double elapsed = stretch.elapsed();
  rates.blockWrite = static_cast<double>(blockBytesMoved(size, 2)) / elapsed;
  warnIfPassFailed(channels.warnings, "block write pass", kSingleCopyFile, open, out);
  warnIfNothingWritten(channels.warnings, "block write pass", kSingleCopyFile, open, size);
  // Each channel gets the figures and one blank line, then blankPair adds the gap that ends the
  // test.
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    printThroughputFigures(*channel, kWriteSecondsUnit, elapsed, rates.blockWrite);
    writeBlankLines(*channel, 1);
  }
  blankPair(channels);
}

}  // namespace

void blockTest(const ReportChannels& channels, SingleNodeStreams& streams, SingleNodeRates& rates,
               std::unique_ptr<char[]>& blockBuffer) {
  headingPair(channels, kHighSpeedsHeading);
  // The write pass depends on this order: it uses the length and buffer this read produced.
  const std::int64_t size = blockReadPass(channels, streams, rates, blockBuffer);
  blockWritePass(channels, streams.singleBlockOut, size, rates, blockBuffer.get());
  // Closing singleCharacterOut here ends the handle that the character test deliberately left
  // open.
  streams.singleBlockIn.close();
  streams.singleBlockOut.close();
  streams.singleCharacterOut.close();
}

}  // namespace quelvaric
