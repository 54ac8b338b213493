#include "single/block_test.h"

#include "run/clock.h"
#include "single/file_work.h"

namespace quelvaric {
namespace {

void printBlockFigures(std::ostream& channel, const char* elapsedUnit, double elapsed,
                       double rate) {
  valueLine(channel, "The system spent: ", elapsed, elapsedUnit);
  valueLine(channel, "It was: ", inMillions(rate), " Millions Accesses/sec.");
  valueLine(channel, "Conventionally, it was: ", inMegabytes(rate), " MB/sec.");
}

// Returns the data file's length. A file that cannot be opened has no
// length; it counts as empty, so nothing is allocated or moved.
std::int64_t blockReadPass(const ReportChannels& channels, std::ifstream& in,
                           SingleNodeRates& rates, std::unique_ptr<char[]>& blockBuffer) {
  const double start = wallSeconds();
  in.open(kSingleDataFile, kBinaryRead);
  const bool opened = in.is_open();
  const int openError = opened ? 0 : errno;
  in.seekg(0, std::ios::end);
  std::int64_t size = in.tellg();
  in.seekg(0);
  if (size < 0) size = 0;
  const std::int64_t half = size / 2;
  if (size > 0) blockBuffer.reset(new char[size]);
  in.read(blockBuffer.get(), size);
  in.sync();
  in.seekg(half);
  in.read(blockBuffer.get(), half);
  in.sync();
  const double end = wallSeconds();

  const double elapsed = end - start;
  rates.highRead = static_cast<double>(size) * 1.5 / elapsed;
  printBlockFigures(channels.console, " Secs. to Read:", elapsed, rates.highRead);
  printBlockFigures(channels.results, " Secs. to Read:", elapsed, rates.highRead);
  warnIfPassFailed(channels.warnings, "block read pass", kSingleDataFile, opened, openError, in);
  return size;
}

void blockWritePass(const ReportChannels& channels, std::ofstream& out, std::int64_t size,
                    SingleNodeRates& rates, const char* block) {
  const std::int64_t half = size / 2;
  const double start = wallSeconds();
  out.open(kSingleCopyFile, kBinaryWrite);
  const bool opened = out.is_open();
  const int openError = opened ? 0 : errno;
  out.seekp(0);
  out.write(block, size);
  out.flush();
  out.seekp(half);
  out.write(block, half);
  out.flush();
  const double end = wallSeconds();

  const double elapsed = end - start;
  rates.highWrite = static_cast<double>(size) * 1.5 / elapsed;
  for (std::ostream* channel : {&channels.console, &channels.results}) {
    printBlockFigures(*channel, " Secs. to Write.", elapsed, rates.highWrite);
    writeBlankLines(*channel, 1);
  }
  blankPair(channels);
  warnIfPassFailed(channels.warnings, "block write pass", kSingleCopyFile, opened, openError,
                   out);
}

}  // namespace

void blockTest(const ReportChannels& channels, SingleNodeStreams& streams, SingleNodeRates& rates,
               std::unique_ptr<char[]>& blockBuffer) {
  headingPair(channels, "High writing and reading speeds:");
  const std::int64_t size = blockReadPass(channels, streams.singleHighIn, rates, blockBuffer);
  blockWritePass(channels, streams.singleHighOut, size, rates, blockBuffer.get());
  streams.singleHighIn.close();
  streams.singleHighOut.close();
  streams.singleLowOut.close();
}

}  // namespace quelvaric
