/*
 * Runs the single-node character measurements on the data file. characterWritePass writes the file
 * through singleCharacterOut and leaves that stream open. characterReadPass reads the file back
 * through singleCharacterIn and then closes it. Each pass builds an outline with its expected
 * count and times its file calls through measure with the suite's progress counter. It then warns
 * if the open or the stream failed and reports throughput from the workload counts.
 */
#include "single/character.h"

#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

// Both passes move a full first run and then the second count.
std::int64_t charactersMoved(const Workload& workload) {
  // For example, characterCount 1000 and characterSecondCount 200 give 1200 characters.
  return workload.characterCount + workload.characterSecondCount;
}

}  // namespace

void characterWritePass(SingleNodeSuite& suite) {
  FileWriteStream& out = suite.streams.singleCharacterOut;
  const Workload& workload = suite.workload;
  OpenOutcome open{};
  ProgressCount& moved = suite.progress.done();
  const MeasurementOutline outline{Measurement::CharacterWrite, kSingleDataFile,
                                   charactersMoved(workload)};
  const TimedStretch stretch = measure(suite.progress, suite.channels.warnings, outline, [&] {
    open = openForPass(out, kSingleDataFile);
    // moved is the suite's done-counter, so progress advances inside the timed stretch.
    writeCharacterPasses(out, workload.characterCount, workload.characterSecondCount, moved);
  });
  warnIfPassFailed(suite.channels.warnings, traitsOf(Measurement::CharacterWrite).singleNodeName,
                   kSingleDataFile, open, out);
  reportThroughputPass(suite, Measurement::CharacterWrite, stretch.elapsed(),
                       charactersMoved(suite.workload));
}

void characterReadPass(SingleNodeSuite& suite) {
  FileReadStream& in = suite.streams.singleCharacterIn;
  const std::int64_t secondCount = suite.workload.characterSecondCount;
  ReadFileCheck check = checkBeforeRead(kSingleDataFile, suite.streams.singleCharacterOut);
  OpenOutcome open{};
  ProgressCount& moved = suite.progress.done();
  // The expected count uses the length seen before the read plus the second count, while the
  // reported figure uses the workload counts.
  const MeasurementOutline outline{Measurement::CharacterRead, kSingleDataFile,
                                   check.writtenLength() + secondCount};
  const TimedStretch stretch = measure(suite.progress, suite.channels.warnings, outline, [&] {
    open = openForPass(in, kSingleDataFile);
    // open.opened tells the reader whether the stream actually opened.
    readCharacterPasses(in, open.opened, suite.channels.console, secondCount, check, moved);
  });
  warnIfReadPassFailed(suite.channels.warnings, traitsOf(Measurement::CharacterRead).singleNodeName,
                       kSingleDataFile, open, in, check);
  reportThroughputPass(suite, Measurement::CharacterRead, stretch.elapsed(),
                       charactersMoved(suite.workload));
  // Only the read stream is closed; the write stream stays open for the block passes.
  in.close();
}

}  // namespace quelvaric
