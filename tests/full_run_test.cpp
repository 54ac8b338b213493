// The real program at its fixed counts: the slow tests.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "run_support.h"

namespace quelvaric::testing {
namespace {

// The numbers of every console line that matches pattern, in order.
std::vector<double> figuresOf(const std::string& console, const std::string& pattern) {
  std::vector<double> figures;
  for (const std::string& line : splitLines(console)) {
    if (!lineMatches(line, pattern)) continue;
    for (double figure : numbersIn(line, pattern)) figures.push_back(figure);
  }
  return figures;
}

void expectRelative(double actual, double expected, const std::string& what) {
  // Both sides went through the six-digit format at least once.
  EXPECT_NEAR(actual, expected, std::abs(expected) * 3e-5) << what;
}

constexpr double kHandling = 131072;
constexpr double kLength = 16777216;

// Every single-node rate is its count over its elapsed time. Returns the
// rates: Lower, Higher, character write and read, block read and write.
std::vector<double> expectSingleNodeFiguresAgree(const std::string& console) {
  const auto spentLines = figuresOf(console, "The system spent: {N} Secs.{*}");
  const auto singleFiles = figuresOf(console, "The system could process {N} Files/sec.");
  const auto singleMillions = figuresOf(console, "It was: {N} Millions Accesses/sec.");
  if (spentLines.size() != 6u || singleFiles.size() != 2u || singleMillions.size() != 4u) {
    ADD_FAILURE() << "the single-node figures are incomplete";
    return std::vector<double>(6, 0.0);
  }
  // Lower, Higher, character write and read, block read and write.
  std::vector<double> single = {singleFiles[0], singleFiles[1]};
  for (double millions : singleMillions) single.push_back(millions * 1e6);
  const double counts[] = {kHandling,     kHandling,     1.5 * kLength,
                           1.5 * kLength, 1.5 * kLength, 1.5 * kLength};
  for (int i = 0; i < 6; ++i) {
    expectRelative(single[i] * spentLines[i], counts[i],
                   "single-node measurement " + std::to_string(i));
  }
  return single;
}

// The printed figures agree with each other: every rate is its count over
// its elapsed time, totals are sums of the worker lines, averages are
// totals over the workers, improvements are totals over single-node rates.
void expectFiguresAgree(const std::string& console, int workers) {
  const std::vector<double> single = expectSingleNodeFiguresAgree(console);

  const auto figures = workerFiguresIn(console);
  ASSERT_EQ(figures.size(), 6u * workers);
  std::vector<double> totals(6, 0.0);
  for (int phase = 0; phase < 6; ++phase) {
    for (int k = 1; k <= workers; ++k) {
      const auto& worker = figures[phase * workers + k - 1];
      EXPECT_EQ(worker.rank, k);
      const double count = phase < 2 ? kHandling : kLength + std::floor(kLength / (k + 1));
      expectRelative(worker.rate * worker.elapsed, count,
                     "phase " + std::to_string(phase) + ", worker " + std::to_string(k));
      totals[phase] += worker.rate;
    }
  }
  const auto handlingTotals =
      figuresOf(console, "Overall, The system could process: {N} Files/sec.");
  const auto writeTotals =
      figuresOf(console, "Overall, It was: {N} Millions Accesses/sec.to Write");
  const auto readTotals = figuresOf(console, "Overall, It was: {N} Millions Accesses/sec.to Read");
  const auto improvements = figuresOf(console, "Multi-Thread Improvements: {N} times.");
  const auto handlingAverages =
      figuresOf(console, "Among all nodes, the average process per thread was: {N} Files/sec.");
  const auto throughputAverages = figuresOf(console, "Among all nodes, the average {*}: {N}{*}");
  ASSERT_EQ(handlingTotals.size(), 2u);
  ASSERT_EQ(writeTotals.size(), 2u);
  ASSERT_EQ(readTotals.size(), 2u);
  ASSERT_EQ(improvements.size(), 6u);
  ASSERT_EQ(handlingAverages.size(), 2u);
  ASSERT_EQ(throughputAverages.size(), 6u);  // the two handling averages match as well

  // Phases: 0 stream handling, 1 descriptor handling, 2 character write, 3 character read,
  // 4 block read, 5 block write.
  // Single-node rates: 0 Lower, 1 Higher, 2 characterWrite, 3 characterRead, 4 blockRead, 5
  // blockWrite. Summaries print write before read: character write, read, then block write, read.
  const int summaryOrder[] = {0, 1, 2, 3, 5, 4};
  const std::vector<double> printedTotals = {handlingTotals[0],    handlingTotals[1],
                                             writeTotals[0] * 1e6, readTotals[0] * 1e6,
                                             writeTotals[1] * 1e6, readTotals[1] * 1e6};
  for (int i = 0; i < 6; ++i) {
    const int phase = summaryOrder[i];
    const std::string what = "summary of phase " + std::to_string(phase);
    expectRelative(printedTotals[i], totals[phase], what + ": total");
    expectRelative(improvements[i], totals[phase] / single[phase], what + ": improvement");
    const double average = i < 2 ? handlingAverages[i] : throughputAverages[i] * 1048576;
    expectRelative(average, totals[phase] / workers, what + ": average");
  }
}

// Lines that start with lead come at least once an interval from the
// start on: no gap between two of them (as they arrived) much longer than
// the interval.
void expectCadence(const RunResult& run, const std::string& lead, double interval) {
  std::vector<double> times;
  for (const StampedLine& line : run.stamped) {
    if (line.text.rfind(lead, 0) == 0) times.push_back(line.at);
  }
  ASSERT_GT(times.size(), 10u) << lead;
  // The first after the start of MPI, the rest at the cadence; a line of
  // rank 0's own that falls due while it prints between two measurements
  // comes with the next one.
  EXPECT_LT(times.front(), interval + 10) << lead;
  double longest = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    longest = std::max(longest, times[i] - times[i - 1]);
  }
  EXPECT_LT(longest, interval + 1.5) << lead;
}

TEST_F(RunTest, FullRunOfOneProcess) {
  RunOptions options;
  options.progressInterval = "0";
  const RunResult run = runJob(work, "-n 1 " + quoted(QUELVARIC_PROGRAM), options);
  EXPECT_TRUE(run.progress.empty());
  const std::vector<std::string> hosts = {hostName()};
  expectCompleteRun(work, run, hosts);
  expectDataFiles(work, hosts, 16777216);
  expectSingleNodeFiguresAgree(run.console);
}

// With progress every 2 s: the console and results file as ever, rank 0's
// own lines and its line for the job at the cadence, and none of the
// workers' own.
TEST_F(RunTest, FullRunOfThreeProcesses) {
  RunOptions options;
  options.progressInterval = "2";
  options.stampErrors = true;
  const RunResult run = runJob(work, "-n 3 " + quoted(QUELVARIC_PROGRAM), options);
  expectCadence(run, "quelvaric: progress: rank 0 @ ", 2.0);
  expectCadence(run, "quelvaric: progress: job: 2 workers: ", 2.0);
  for (const std::string& line : run.progress) {
    EXPECT_EQ(line.find("progress: rank 1 @"), std::string::npos) << line;
    EXPECT_EQ(line.find("progress: rank 2 @"), std::string::npos) << line;
  }
  const std::vector<std::string> hosts(3, hostName());
  expectCompleteRun(work, run, hosts);
  expectDataFiles(work, hosts, 16777216);
  expectFiguresAgree(run.console, 2);
}

// A job of 128 processes on one machine: every worker's figures in their
// place, and standard error at a few lines an interval, rank 0's own and
// its line for the job, which counts every worker.
TEST_F(RunTest, AJobOfOneHundredTwentyEightProcesses) {
  constexpr int kProcesses = 128;
  constexpr double kInterval = 2;
  RunOptions options;
  options.progressInterval = "2";
  options.stampErrors = true;
  const RunResult run = runJob(
      work, "-n " + std::to_string(kProcesses) + " " + quoted(QUELVARIC_SMALL_PROGRAM), options);
  expectCompleteRun(work, run, std::vector<std::string>(kProcesses, hostName()));
  ASSERT_FALSE(run.stamped.empty());
  const double seconds = run.stamped.back().at;
  int jobLines = 0;
  for (const std::string& line : run.progress) {
    if (line.rfind("quelvaric: progress: job: 127 workers: ", 0) == 0) ++jobLines;
    EXPECT_TRUE(line.rfind("quelvaric: progress: job: ", 0) == 0 ||
                line.rfind("quelvaric: progress: rank 0 @ ", 0) == 0)
        << line;
  }
  // Rank 0's thread shares two cores with 128 processes: at least a line
  // every few intervals.
  EXPECT_GE(jobLines, static_cast<int>(seconds / (3 * kInterval))) << seconds << " s";
  // Rank 0's six end lines, and at most two lines an interval besides.
  EXPECT_LE(static_cast<double>(run.stamped.size()), 6 + 2 * (seconds / kInterval + 1))
      << seconds << " s";
}

}  // namespace
}  // namespace quelvaric::testing
