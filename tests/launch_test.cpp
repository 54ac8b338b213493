// How the program is started: its command line, the launcher it runs under,
// the folder each process works in and the end of its standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "run_support.h"
#include "tool_version.h"

namespace quelvaric::testing {
namespace {

namespace fs = std::filesystem;

// The program started directly, as a user would mistype it.
RunResult runProgram(const fs::path& folder, const std::string& arguments) {
  const fs::path out = folder.parent_path() / "direct.out";
  const std::string command = "cd " + quoted(folder.string()) + " && timeout 60 " +
                              quoted(QUELVARIC_PROGRAM) + " " + arguments + " </dev/null >" +
                              quoted((out.string() + ".console")) + " 2>" +
                              quoted((out.string() + ".errors"));
  RunResult result;
  const int status = std::system(("/bin/sh -c " + quoted(command)).c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.console = readFile(out.string() + ".console");
  result.errors = readFile(out.string() + ".errors");
  return result;
}

TEST_F(RunTest, AnswersHelpAndVersionAndRefusesEveryOtherArgumentBeforeTouchingTheFolder) {
  const struct {
    const char* arguments;
    int status;
    std::string console;
    const char* errors;
  } cases[] = {
      {"--help", 0, "Usage: mpiexec -n N quelvaric", ""},
      {"--version", 0, std::string("quelvaric ") + kToolVersion + "\n", ""},
      {"-n 4", 2, "", "quelvaric: unknown argument '-n': the benchmark takes no options"},
      {"--help extra", 2, "", "unknown argument 'extra'"},
      {"''", 2, "", "unknown argument ''"},
      // Escape sequences and bytes of no valid UTF-8 never reach the terminal.
      {"\"$(printf '\\033]0;owned\\007\\2332J')\"", 2, "",
       "unknown argument '\\x1b]0;owned\\x07\\x9b2J'"},
      {"\"$(printf 'n\\303\\246ste')\"", 2, "", "unknown argument 'n\xc3\xa6ste'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult run = runProgram(work, c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console.rfind(c.console, 0), 0u) << run.console;
    if (*c.errors == '\0') {
      EXPECT_EQ(run.errors, "");
    }
    EXPECT_NE(run.errors.find(c.errors), std::string::npos) << run.errors;
    EXPECT_TRUE(fs::is_empty(work));
  }
  // Under a launcher the refusal is said once, not by every process (Open
  // MPI's launcher may add lines of its own).
  const RunResult job = runJob(work, "-n 3 " + quoted(QUELVARIC_PROGRAM) + " --bogus");
  EXPECT_NE(job.status, 0);
  int refusals = 0;
  for (const std::string& line : splitLines(job.errors)) {
    refusals += line.rfind("quelvaric: unknown argument '--bogus'", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(refusals, 1) << job.errors;
  EXPECT_TRUE(fs::is_empty(work));
}

// The mpiexec of the other MPI on this machine starts processes that the
// program's MPI library does not see as one job.
TEST_F(RunTest, RefusesALauncherThatIsNotWiredToItsMpi) {
  const bool mpich = std::string(QUELVARIC_MPI_FAMILY) == "mpich";
  const char* other = mpich ? "/usr/bin/mpiexec.openmpi" : "/usr/bin/mpiexec.mpich";
  if (access(other, X_OK) != 0) GTEST_SKIP() << "needs the other MPI's launcher " << other;
  const std::string flags = mpich ? " --allow-run-as-root --oversubscribe" : "";
  const std::string command = "cd " + quoted(work.string()) + " && timeout 120 " + other + flags +
                              " -n 2 " + quoted(QUELVARIC_SMALL_PROGRAM) + " </dev/null >" +
                              quoted((scratch.path() / "console").string()) + " 2>" +
                              quoted((scratch.path() / "errors").string());
  const int status = std::system(("/bin/sh -c " + quoted(command)).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  const std::string errors = readFile(scratch.path() / "errors");
  EXPECT_NE(errors.find("quelvaric: the launcher started 2 processes, but the MPI library sees a "
                        "job of 1 in each"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(RunTest, NamesEveryWorkerThatWorkedInAnotherFolder) {
  const fs::path elsewhere = scratch.path() / "elsewhere";
  fs::create_directory(elsewhere);
  const std::string program = quoted(QUELVARIC_SMALL_PROGRAM);
  const RunResult run = runJob(
      work, "-n 2 " + program + " : -n 1 -wdir " + quoted(elsewhere.string()) + " " + program);
  EXPECT_EQ(run.status, 0);
  const std::string text = "Thread:2 @" + hostName() + " worked in " + elsewhere.string() +
                           ", not in the coordinator's working folder " + work.string() +
                           ": its figures are not of that folder's storage, and its data files "
                           "are left in " +
                           elsewhere.string() + ".";
  EXPECT_EQ(splitLines(run.errors), std::vector<std::string>{"quelvaric: warning: " + text});
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  const std::vector<std::string> lines = splitLines(readFile(work / results[0]));
  EXPECT_EQ(lines.back(), "Warning: " + text);
  EXPECT_EQ(lines[lines.size() - 2].rfind("Among all nodes, the average high reading", 0), 0u);
  // The marker of the run is gone; the workers' files are where they worked.
  for (const auto& entry : fs::directory_iterator(work)) {
    EXPECT_EQ(entry.path().filename().string().find("quelvaric-folder-mark"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(elsewhere / ("data64-windows-2 @" + hostName())));
}

// Under a batch system rank 0's standard input is a pipe that stays open;
// nobody can press Enter there, so the run ends without waiting.
// A process that rank 0's bound on MPI_Finalize ended leaves without it,
// and the MPI's launcher may report that with a status of its own (Hydra: 9
// or 255). The launcher ends with the run's status that rank 0's note
// gives; without the note the MPI's status stands. The job's process here
// writes the note as rank 0 does and is then killed.
TEST_F(RunTest, TheLauncherEndsWithTheStatusOfRankZerosFinalizeNote) {
  const std::string note =
      "quelvaric: note: MPI_Finalize has not returned 20 s after the run ended (a known fault of "
      "some MPI libraries over TCP, such as MPICH 4.0 with UCX); the run is complete, and its "
      "processes end without it, with the run's status 5.";
  const std::string killed = "kill -KILL $$";
  const RunResult noted =
      runJob(work, "-n 1 sh -c " + quoted("echo " + quoted(note) + " >&2; " + killed));
  EXPECT_EQ(noted.status, 5) << noted.errors;
  EXPECT_NE(noted.errors.find(note), std::string::npos) << "the note is passed on";
  const RunResult plain = runJob(work, "-n 1 sh -c " + quoted(killed));
  EXPECT_NE(plain.status, 0);
  EXPECT_NE(plain.status, 5);
}

TEST_F(RunTest, EndsWithoutWaitingForEnterWhenStandardInputIsNoTerminal) {
  const fs::path fifo = scratch.path() / "input";
  const fs::path holder = scratch.path() / "holder";
  RunOptions options;
  options.prelude = "mkfifo " + quoted(fifo.string()) + " && { sleep 300 >" +
                    quoted(fifo.string()) + " & echo $! >" + quoted(holder.string()) + "; };";
  options.input = "<" + quoted(fifo.string());
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_SMALL_PROGRAM), options);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  kill(std::stoi(readFile(holder)), SIGTERM);
  expectCompleteRun(work, run, {hostName(), hostName()});
  EXPECT_LT(seconds.count(), 60.0);
}

}  // namespace
}  // namespace quelvaric::testing
