/*
 * Runs the same two handling measurements with the channels, workload, streams and rates passed
 * separately rather than in a suite. Each test writes its heading pair and times
 * workload.handlingCount iterations on kSingleDataFile inside measure(). It divides that count by
 * the elapsed seconds into its own field of SingleNodeRates, prints the figures, and warns under a
 * fixed test name if any iteration failed.
 */
#include "single/handling_test.h"

#include "passes/file_work.h"
#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

// Rate lines of both tests; in the results file "process" is followed by two
// blanks, a difference that existing results files carry.
void printHandlingFigures(const ReportChannels& channels, double elapsed, double rate) {
  valueLine(channels.console, kSpentLabel, elapsed, kSecondsUnit);
  valueLine(channels.console, kProcessLabel, rate, kFilesUnit);
  writeBlankLines(channels.console, 1);
  valueLine(channels.results, kSpentLabel, elapsed, kSecondsUnit);
  valueLine(channels.results, kSingleResultsProcessLabel, rate, kFilesUnit);
  writeBlankLines(channels.results, 1);
}

}  // namespace

void streamHandlingTest(const ReportChannels& channels, const Workload& workload,
                        SingleNodeStreams& streams, SingleNodeRates& rates) {
  // The heading is written before measure() starts, so its output stays outside the timed stretch.
  headingPair(channels, kLowerHandlingHeading);
  FileFailures failures;
  const TimedStretch stretch = measure(channels.warnings, kSingleDataFile, [&] {
    // The loop runs inside the lambda, so its own overhead is timed with the iterations, and every
    // iteration adds to the one failure tally.
    for (std::int64_t i = 0; i < workload.handlingCount; ++i) {
      streamHandlingIteration(streams.singleHandlingOut, streams.singleHandlingIn, kSingleDataFile,
                              failures);
    }
  });
  const double elapsed = stretch.elapsed();
  rates.streamHandling = static_cast<double>(workload.handlingCount) / elapsed;
  printHandlingFigures(channels, elapsed, rates.streamHandling);
  warnIfAnyFailed(channels.warnings, "Lower file-handling test", kSingleDataFile, failures,
                  workload.handlingCount);
}

void descriptorHandlingTest(const ReportChannels& channels, const Workload& workload,
                            SingleNodeRates& rates) {
  // The console has always shown this heading misspelt; results files and
  // scripts that read the console expect it so.
  headingPair(channels, kHigherHandlingConsoleHeading, kHigherHandlingHeading);
  FileFailures failures;
  // Stays -1 before the first iteration; each iteration gets it by reference and may leave a
  // descriptor for the next.
  int descriptor = -1;
  const TimedStretch stretch = measure(channels.warnings, kSingleDataFile, [&] {
    for (std::int64_t i = 0; i < workload.handlingCount; ++i) {
      descriptorHandlingIteration(descriptor, kSingleDataFile, failures);
    }
  });
  const double elapsed = stretch.elapsed();
  rates.descriptorHandling = static_cast<double>(workload.handlingCount) / elapsed;
  printHandlingFigures(channels, elapsed, rates.descriptorHandling);
  warnIfAnyFailed(channels.warnings, "Higher file-handling test", kSingleDataFile, failures,
                  workload.handlingCount);
}

}  // namespace quelvaric
