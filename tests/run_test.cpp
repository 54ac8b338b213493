// Whole runs of the program at a small workload, under the real launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "run_support.h"

namespace quelvaric::testing {
namespace {

namespace fs = std::filesystem;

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
  const auto consoleLines = splitLines(run.console);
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
  for (const std::string& line : splitLines(run.errors)) {
    if (line.rfind("quelvaric: ", 0) == 0) warnings.push_back(line);
  }
  EXPECT_EQ(warnings.size(), 1u + 6u + 2u * 6u) << run.errors;
  for (const std::string& line : warnings) {
    EXPECT_EQ(line.rfind("quelvaric: warning: ", 0), 0u) << line;
    EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
  }
  EXPECT_TRUE(fs::is_empty(work));
}

}  // namespace
}  // namespace quelvaric::testing
