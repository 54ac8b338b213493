/*
 * Runs the two single-node file-handling measurements on one fixed data file. Each test builds an
 * outline of its measurement and times the handling work through measure(), using the suite's
 * progress counters. It then hands the timed stretch and failure tally to reportHandlingTest. That
 * function stores files per second in suite.rates under the measurement, and prints and warns the
 * same way for both tests. The report must come after measure(), since it reads the finished
 * stretch and failures.
 */
#include "single/handling.h"

#include "passes/file_work.h"
#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

// The single node's data file keeps its name.
constexpr auto fixedName = [] { return kSingleDataFile; };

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

// The rate of one test, its lines and its warning.
void reportHandlingTest(SingleNodeSuite& suite, Measurement measurement,
                        const TimedStretch& stretch, const FileFailures& failures) {
  const std::int64_t count = suite.workload.handlingCount;
  const double elapsed = stretch.elapsed();
  // Every handled file counts once: 20000 files in 4 seconds store a rate of 5000, which the print
  // then reads back from suite.rates.
  suite.rates[measurement] = static_cast<double>(count) / elapsed;
  printHandlingFigures(suite.channels, elapsed, suite.rates[measurement]);
  // The warning is named by the measurement's singleNodeName, and the attempted count goes with
  // the failures.
  warnIfAnyFailed(suite.channels.warnings, traitsOf(measurement).singleNodeName, kSingleDataFile,
                  failures, count);
}

}  // namespace

void streamHandlingTest(SingleNodeSuite& suite) {
  SingleNodeStreams& streams = suite.streams;
  const std::int64_t count = suite.workload.handlingCount;
  // The tally is built on the progress failure counter, so the same counter that progress reports
  // is the one handed to the timed work.
  FileFailures failures(&suite.progress.failures());
  ProgressCount& handled = suite.progress.done();
  const MeasurementOutline outline{Measurement::StreamHandling, kSingleDataFile, count};
  const TimedStretch stretch = measure(suite.progress, suite.channels.warnings, outline, [&] {
    streamHandlingWork(streams.singleHandlingOut, streams.singleHandlingIn, count, fixedName,
                       handled, failures);
  });
  reportHandlingTest(suite, Measurement::StreamHandling, stretch, failures);
}

void descriptorHandlingTest(SingleNodeSuite& suite) {
  const std::int64_t count = suite.workload.handlingCount;
  FileFailures failures(&suite.progress.failures());
  // Stays -1 until the work opens a file; it is passed by reference so the work can keep a
  // descriptor between iterations.
  int descriptor = -1;
  ProgressCount& handled = suite.progress.done();
  const MeasurementOutline outline{Measurement::DescriptorHandling, kSingleDataFile, count};
  const TimedStretch stretch = measure(suite.progress, suite.channels.warnings, outline, [&] {
    descriptorHandlingWork(descriptor, count, fixedName, handled, failures);
  });
  reportHandlingTest(suite, Measurement::DescriptorHandling, stretch, failures);
}

}  // namespace quelvaric
