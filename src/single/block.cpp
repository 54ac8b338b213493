/*
 * Runs the single-node block measurements on a suite. blockReadPass reads the data file into
 * suite.blockBuffer and stores the length it got in suite.blockSize. blockWritePass then writes
 * that buffer to the copy file, so it must run second. Each pass times its file calls through
 * measure, which also gets the suite's progress and an outline of the expected bytes. Afterwards
 * each pass warns on failure and reports throughput over the elapsed time.
 */
#include "single/block.h"

#include "passes/timed_stretch.h"

namespace quelvaric {

void blockReadPass(SingleNodeSuite& suite) {
  SingleNodeStreams& streams = suite.streams;
  FileReadStream& in = streams.singleBlockIn;
  ReadFileCheck check = checkBeforeRead(kSingleDataFile, streams.singleCharacterOut);
  OpenOutcome open{};
  std::int64_t size = 0;
  ProgressCount& moved = suite.progress.done();
  // The expected byte count comes from check.writtenLength(), which is taken before the file is
  // opened, and not from the size the read will return.
  const MeasurementOutline outline{Measurement::BlockRead, kSingleDataFile,
                                   blockBytesMoved(check.writtenLength(), 2)};
  const TimedStretch stretch = measure(suite.progress, suite.channels.warnings, outline, [&] {
    open = openForPass(in, kSingleDataFile);
    size = readBlockPasses(in, suite.blockBuffer, 2, check, moved);
  });
  // Stored even when it is zero because the file could not be opened, so the write pass that
  // follows moves nothing.
  suite.blockSize = size;
  warnIfReadPassFailed(suite.channels.warnings, traitsOf(Measurement::BlockRead).singleNodeName,
                       kSingleDataFile, open, in, check);
  // The reported bytes use the length actually read, which can differ from the outline's estimate.
  reportThroughputPass(suite, Measurement::BlockRead, stretch.elapsed(),
                       blockBytesMoved(suite.blockSize, 2));
}

void blockWritePass(SingleNodeSuite& suite) {
  SingleNodeStreams& streams = suite.streams;
  FileWriteStream& out = streams.singleBlockOut;
  const char* block = suite.blockBuffer.get();
  const std::int64_t size = suite.blockSize;
  // Integer division truncates: a 7-byte block gives a second write of 3 bytes.
  const std::int64_t half = size / 2;
  OpenOutcome open{};
  ProgressCount& moved = suite.progress.done();
  const MeasurementOutline outline{Measurement::BlockWrite, kSingleCopyFile,
                                   blockBytesMoved(size, 2)};
  const TimedStretch stretch = measure(suite.progress, suite.channels.warnings, outline, [&] {
    open = openForPass(out, kSingleCopyFile);
    writeBlockPasses(out, block, size, half, moved);
  });
  const char* name = traitsOf(Measurement::BlockWrite).singleNodeName;
  warnIfPassFailed(suite.channels.warnings, name, kSingleCopyFile, open, out);
  warnIfNothingWritten(suite.channels.warnings, name, kSingleCopyFile, open, size);
  // Computed before the streams are closed, from the same size the outline used.
  reportThroughputPass(suite, Measurement::BlockWrite, stretch.elapsed(),
                       blockBytesMoved(suite.blockSize, 2));
  // This also closes singleCharacterOut, which the character write pass left open on the data
  // file, so any later pass must reopen its streams.
  streams.singleBlockIn.close();
  streams.singleBlockOut.close();
  streams.singleCharacterOut.close();
}

}  // namespace quelvaric
