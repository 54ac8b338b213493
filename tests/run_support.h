#pragma once

// Whole runs of the program under the real launcher, and the lines they
// must print.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "test_support.h"

namespace quelvaric::testing {

// A line of standard error and when it came, in seconds since the job started.
struct StampedLine {
  double at;
  std::string text;
};

struct RunResult {
  int status = -1;
  std::string console;
  std::string errors;                 // without the progress lines
  std::vector<std::string> progress;  // the lines "quelvaric: progress: ..."
  std::vector<StampedLine> stamped;   // every line of standard error, when asked for
};

// The text in single quotes for the shell.
std::string quoted(const std::string& text);

// How a job is started: shell commands to run first in the working folder
// (a prelude that ends in ";" or "&") and after the job (an epilogue, such
// as "wait"; the job's status is kept), the redirection of the job's
// standard input, and the user to run it as (runuser), if not this one.
struct RunOptions {
  std::string prelude;
  // QUELVARIC_PROGRESS_INTERVAL for the job; unset when empty.
  std::string progressInterval;
  // More of the job's environment: NAME=value words for env, quoted.
  std::string environment;
  // Notes when each line of standard error came (RunResult::stamped).
  bool stampErrors = false;
  std::string epilogue;
  std::string input = "</dev/null";
  std::string user;
};

// Runs `mpiexec <arguments>` in folder, bounded by a time-out; the outputs
// are kept outside the folder so that it holds only what the run left.
RunResult runJob(const std::filesystem::path& folder, const std::string& arguments,
                 const RunOptions& options = {});

// Standard error's progress lines apart from the rest.
void separateProgressLines(RunResult& result);

std::string hostName();

// Whether jobs can give their processes host names of their own: as root,
// with UTS namespaces (unshare -u).
bool canUseHostNamespaces();
// The launcher arguments of one process of the small program on a host of
// that name, for a job of several parts ("A : B").
std::string smallProgramOnHost(const std::string& host);
// The longest host name that the MPI implementation starts with.
std::string longestHostName();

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

// hosts[r] is the host name of rank r; the closing line names resultsPath.
ExpectedRun expectedRun(const std::vector<std::string>& hosts, const std::string& resultsPath);

std::vector<std::string> resultsFilesIn(const std::filesystem::path& folder);

// Every file the run leaves besides the results file: the single-node data
// and copy files and each worker's two files, all of the given length in
// 0x0B. hosts[r] is rank r's host name as it appears in file names.
void expectDataFiles(const std::filesystem::path& folder, const std::vector<std::string>& hosts,
                     std::size_t length);

// The program's warnings on standard error, each checked to be one; what a
// sanitizer or Open MPI's launcher adds is left out.
std::vector<std::string> warningsIn(const std::string& errors);

// Exit status 0, nothing on standard error, exactly one results file named
// after rank 0's host, and every line of both channels.
void expectCompleteRun(const std::filesystem::path& folder, const RunResult& run,
                       const std::vector<std::string>& hosts);

// A scratch folder with an empty working folder "work" inside.
class RunTest : public ::testing::Test {
 protected:
  RunTest() { std::filesystem::create_directory(work); }
  TempFolder scratch;
  const std::filesystem::path work = scratch.path() / "work";
};

}  // namespace quelvaric::testing
