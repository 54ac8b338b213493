// Whole runs of the program under the real launcher: the program at a small
// workload for the paths that do not depend on the counts, the real program
// at its fixed counts for the figures and the files it leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "test_support.h"

namespace quelvaric {
namespace {

namespace fs = std::filesystem;
using testing::expectLines;

struct RunResult {
  int status = -1;
  std::string console;
  std::string errors;
};

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

std::string launcher() {
  std::string command = quoted(QUELVARIC_MPIEXEC);
  const std::string preflags = QUELVARIC_MPIEXEC_PREFLAGS;
  if (!preflags.empty()) command += " " + preflags;
  return command;
}

// Runs `mpiexec <arguments>` in folder with standard input at its end; the
// outputs are kept outside the folder so that it holds only what the run left.
RunResult runJob(const fs::path& folder, const std::string& arguments,
                 const std::string& prelude = "") {
  const fs::path out = folder.parent_path() / (folder.filename().string() + ".out");
  fs::create_directories(out);
  const std::string command = "cd " + quoted(folder.string()) + " && " + prelude + "timeout 900 " +
                              launcher() + " " + arguments + " </dev/null >" +
                              quoted((out / "console").string()) + " 2>" +
                              quoted((out / "errors").string());
  RunResult result;
  const int status = std::system(("/bin/sh -c " + quoted(command)).c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.console = testing::readFile(out / "console");
  result.errors = testing::readFile(out / "errors");
  return result;
}

std::string hostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// The lines of a whole run, numbers as patterns.
struct ExpectedRun {
  std::vector<std::string> console;
  std::vector<std::string> results;

  void both(const std::string& line) { consoleAndResults(line, line); }
  void consoleAndResults(const std::string& consoleLine, const std::string& resultsLine) {
    console.push_back(consoleLine);
    results.push_back(resultsLine);
  }
  void blanks(int consoleCount, int resultsCount) {
    console.insert(console.end(), consoleCount, "");
    results.insert(results.end(), resultsCount, "");
  }
};

void addSingleNodeSuite(ExpectedRun& run) {
  run.both("Force to be single thread.");
  run.blanks(1, 1);
  for (const char* consoleHeading :
       {"Power of Handling Files -- Lower", "Power of Handling Files -- Hihger"}) {
    const std::string heading = consoleHeading;
    run.consoleAndResults(heading, heading == "Power of Handling Files -- Hihger"
                                       ? "Power of Handling Files -- Higher"
                                       : heading);
    run.blanks(1, 1);
    run.both("The system spent: {N} Secs.");
    run.consoleAndResults("The system could process {N} Files/sec.",
                          "The system could process  {N} Files/sec.");
    run.blanks(1, 1);
  }
  for (const char* heading :
       {"Low writing and reading speeds:", "High writing and reading speeds:"}) {
    const bool low = std::string(heading).rfind("Low", 0) == 0;
    run.both(heading);
    run.blanks(1, 1);
    for (const char* unit : {low ? " Secs. to Write." : " Secs. to Read:",
                             low ? " Secs. to Read:" : " Secs. to Write."}) {
      run.both(std::string("The system spent: {N}") + unit);
      run.both("It was: {N} Millions Accesses/sec.");
      run.both("Conventionally, it was: {N} MB/sec.");
    }
    run.blanks(low ? 1 : 2, low ? 1 : 2);
  }
}

void addHandlingPhases(ExpectedRun& run, const std::vector<std::string>& hosts) {
  run.both("Multi-Thread Enabled:");
  for (const char* heading :
       {"Power of Handling Files -- Lower", "Power of Handling Files -- Higher"}) {
    run.both(heading);
    run.blanks(1, 1);
    for (std::size_t k = 1; k < hosts.size(); ++k) {
      const std::string prefix = "Thread:" + std::to_string(k) + " @" + hosts[k];
      run.console.push_back(prefix + " The system spent: {N} Secs.");
      run.console.push_back(prefix + " The system could process {N} Files/sec.");
      run.results.push_back(prefix + "The system spent: {N} Secs.");
      run.results.push_back(prefix + "The system could process {N} Files/sec.");
    }
    run.both("Overall, The system could process: {N} Files/sec.");
    run.both("Multi-Thread Improvements: {N} times.");
    run.blanks(3, 2);
    run.both("Among all nodes, the average process per thread was: {N} Files/sec.");
    run.blanks(1, 1);
  }
}

void addThroughputPhases(ExpectedRun& run, const std::vector<std::string>& hosts, bool low) {
  run.both("Multi-Thread Enabled:");
  run.both(low ? "Low writing and reading speeds:" : "High writing and reading speeds:");
  run.blanks(1, 1);
  for (const char* unit : {low ? " Secs. to Write." : " Secs. to Read.",
                           low ? " Secs. to Read." : " Secs. to Write."}) {
    for (std::size_t k = 1; k < hosts.size(); ++k) {
      const std::string prefix = "Thread:" + std::to_string(k) + " @" + hosts[k];
      run.both(prefix + " The system spent: {N}" + unit);
      run.consoleAndResults(prefix + " It was: {N} Millions Access/sec.",
                            prefix + " It was: {N} Millions Accesses/sec.");
      run.both("Conventionally, it was: {N} MB/sec.");
    }
  }
  run.blanks(low ? 2 : 1, low ? 2 : 1);
  run.both("Overall, It was: {N} Millions Accesses/sec.to Write");
  run.both("Conventionally, total writing speed was: {N} MB/sec.");
  run.both("Multi-Thread Improvements: {N} times.");
  run.both("Overall, It was: {N} Millions Accesses/sec.to Read");
  run.both("Conventionally, total reading speed was: {N} MB/sec.");
  run.both("Multi-Thread Improvements: {N} times.");
  run.blanks(2, 2);
  const std::string word = low ? "low" : "high";
  run.both("Among all nodes, the average " + word + " writing process per thread was: {N}" +
           (low ? " MB/sec." : "  MB/sec."));
  run.blanks(1, 1);
  run.both("Among all nodes, the average " + word +
           " reading process per thread was: {N}  MB/sec.");
  if (low) run.blanks(1, 1);
}

// hosts[r] is the host name of rank r; the closing line names resultsPath.
ExpectedRun expectedRun(const std::vector<std::string>& hosts, const std::string& resultsPath) {
  ExpectedRun run;
  const std::string threads = "Thread(s): " + std::to_string(hosts.size());
  run.console = {"",    "Torlane :: Quelvaric for Windows Clusters on x86 64bit system 2022.10.27.",
                 "{*}", "{*}",
                 "",    "",
                 "",    threads,
                 ""};
  run.results = {"Torlane :: Quelvaric Lite for Windows Clusters on x86 64bit system 2022.10.27.",
                 "", threads, ""};
  addSingleNodeSuite(run);
  if (hosts.size() > 1) {
    addHandlingPhases(run, hosts);
    addThroughputPhases(run, hosts, true);
    addThroughputPhases(run, hosts, false);
  }
  run.console.insert(
      run.console.end(),
      {"", "", "Results have been saved in a file and you can find it at: " + resultsPath, "", "",
       "Press Enter to Exit."});
  return run;
}

const std::regex kResultsName(
    R"(results_drives_windows_clusters @ (.*) @ local date \d{4}\.\d\d\.\d\d time \d\d\.\d\d\.\d\d\.txt)");

std::vector<std::string> resultsFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, kResultsName)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every file the run leaves besides the results file: the single-node data
// and copy files and each worker's two files, all of the given length in 0x0B.
void expectDataFiles(const fs::path& folder, const std::vector<std::string>& hosts,
                     std::size_t length) {
  std::vector<std::string> expected = {"data64-windows-single", "data64-windows-single.tmp"};
  for (std::size_t k = 1; k < hosts.size(); ++k) {
    const std::string name = "data64-windows-" + std::to_string(k) + " @" + hosts[k];
    expected.push_back(name);
    expected.push_back(name + ".tmp");
  }
  const std::vector<std::string> results = resultsFilesIn(folder);
  ASSERT_EQ(results.size(), 1u);
  expected.push_back(results[0]);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(folder), expected);
  for (const std::string& name : expected) {
    if (name == results[0]) continue;
    const std::string content = testing::readFile(folder / name);
    EXPECT_EQ(content.size(), length) << name;
    EXPECT_TRUE(std::all_of(content.begin(), content.end(), [](char c) { return c == '\x0B'; }))
        << name << " holds a byte other than 0x0B";
  }
}

void expectCompleteRun(const fs::path& folder, const RunResult& run,
                       const std::vector<std::string>& hosts) {
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::vector<std::string> results = resultsFilesIn(folder);
  ASSERT_EQ(results.size(), 1u) << "exactly one results file";
  std::smatch match;
  ASSERT_TRUE(std::regex_match(results[0], match, kResultsName));
  EXPECT_EQ(match[1].str(), hosts[0]);
  const ExpectedRun expected = expectedRun(hosts, (folder / results[0]).string());
  expectLines(run.console, expected.console);
  expectLines(testing::readFile(folder / results[0]), expected.results);
}

class RunTest : public ::testing::Test {
 protected:
  RunTest() { fs::create_directory(work); }
  testing::TempFolder scratch;
  const fs::path work = scratch.path() / "work";
};

TEST_F(RunTest, SmallRunsPrintEveryLineAndLeaveTheirFiles) {
  for (int processes : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(processes) + " processes");
    fs::remove_all(work);
    fs::create_directory(work);
    const RunResult run =
        runJob(work, "-n " + std::to_string(processes) + " " + quoted(QUELVARIC_SMALL_PROGRAM));
    const std::vector<std::string> hosts(processes, hostName());
    expectCompleteRun(work, run, hosts);
    expectDataFiles(work, hosts, 4096);
  }
}

TEST_F(RunTest, WorkersOnHostsWithNamesOfTheirOwn) {
  if (geteuid() != 0 || std::system("unshare -u true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root and UTS namespaces (unshare -u)";
  }
  const std::string program = quoted(QUELVARIC_SMALL_PROGRAM);
  const auto onHost = [&](const std::string& host) {
    return "-n 1 unshare -u sh -c " + quoted("hostname " + host + " && exec " + program);
  };
  const RunResult run =
      runJob(work, "-n 1 " + program + " : " + onHost("a-much-longer-host-name-than-usual") +
                       " : " + onHost("n2"));
  const std::vector<std::string> hosts = {hostName(), "a-much-longer-host-name-than-usual", "n2"};
  expectCompleteRun(work, run, hosts);
  expectDataFiles(work, hosts, 4096);
}

TEST_F(RunTest, RunsToItsEndWhereNothingCanBeCreated) {
  // Every process starts in a folder of its own that is removed once it is
  // the current one (the launcher itself needs a working directory).
  const std::string inRemovedFolder =
      "sh -c " + quoted("d=$(mktemp -d -p .) && cd \"$d\" && rmdir \"$PWD\" && exec " +
                        quoted(QUELVARIC_SMALL_PROGRAM));
  const RunResult run = runJob(work, "-n 3 " + inRemovedFolder);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> hosts(3, hostName());
  ExpectedRun expected = expectedRun(hosts, "./{*}");
  // Each worker's read pass says it found no file; workers print as they go.
  const auto consoleLines = testing::splitLines(run.console);
  EXPECT_EQ(std::count(consoleLines.begin(), consoleLines.end(), "Unable to open file"), 3);
  // With every rate 0 the improvements are 0 / 0.
  std::string coordinatorConsole;
  for (const std::string& line : consoleLines) {
    if (line != "Unable to open file") {
      coordinatorConsole += std::regex_replace(line, std::regex("-?nan"), "0") + "\n";
    }
  }
  expectLines(coordinatorConsole, expected.console);
  // The results file, the six single-node measurements, six phases per
  // worker. (Open MPI adds a line of its own about the working directory.)
  std::vector<std::string> warnings;
  for (const std::string& line : testing::splitLines(run.errors)) {
    if (line.rfind("quelvaric: ", 0) == 0) warnings.push_back(line);
  }
  EXPECT_EQ(warnings.size(), 1u + 6u + 2u * 6u) << run.errors;
  for (const std::string& line : warnings) {
    EXPECT_EQ(line.rfind("quelvaric: warning: ", 0), 0u) << line;
    EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
  }
  EXPECT_TRUE(fs::is_empty(work));
}

// The numbers of every console line that matches pattern, in order.
std::vector<double> figuresOf(const std::string& console, const std::string& pattern) {
  std::vector<double> figures;
  for (const std::string& line : testing::splitLines(console)) {
    if (!testing::lineMatches(line, pattern)) continue;
    for (double figure : testing::numbersIn(line, pattern)) figures.push_back(figure);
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

  const auto figures = testing::workerFiguresIn(console);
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

  // Phases: 0 HandlingLower, 1 HandlingHigher, 2 LowWrite, 3 LowRead, 4 HighRead, 5 HighWrite.
  // Single-node rates: 0 Lower, 1 Higher, 2 lowWrite, 3 lowRead, 4 highRead, 5 highWrite.
  // Summaries print write before read: LowWrite, LowRead, then HighWrite, HighRead.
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

// The real program at its fixed counts: these two are the slow tests.
TEST_F(RunTest, FullRunOfOneProcess) {
  const RunResult run = runJob(work, "-n 1 " + quoted(QUELVARIC_PROGRAM));
  const std::vector<std::string> hosts = {hostName()};
  expectCompleteRun(work, run, hosts);
  expectDataFiles(work, hosts, 16777216);
  expectSingleNodeFiguresAgree(run.console);
}

TEST_F(RunTest, FullRunOfThreeProcesses) {
  const RunResult run = runJob(work, "-n 3 " + quoted(QUELVARIC_PROGRAM));
  const std::vector<std::string> hosts(3, hostName());
  expectCompleteRun(work, run, hosts);
  expectDataFiles(work, hosts, 16777216);
  expectFiguresAgree(run.console, 2);
}

}  // namespace
}  // namespace quelvaric
