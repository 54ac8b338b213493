// Whole runs of the program at a small workload, under the real launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>

#include "progress/progress_lines.h"
#include "run_support.h"

namespace quelvaric::testing {
namespace {

namespace fs = std::filesystem;

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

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

// Host names of 1 and of 64 characters (the most Linux allows), and one
// with the separators of both systems, which must not make a file name a
// path: in file names they become "_", in report lines they stay.
TEST_F(RunTest, WorkersOnHostsWithNamesOfTheirOwn) {
  if (!canUseHostNamespaces()) GTEST_SKIP() << "needs root and UTS namespaces (unshare -u)";
  const std::string program = quoted(QUELVARIC_SMALL_PROGRAM);
  const std::string longest = longestHostName();
  const RunResult run =
      runJob(work, "-n 1 " + program + " : " + smallProgramOnHost("n") + " : " +
                       smallProgramOnHost(longest) + " : " + smallProgramOnHost("rack/7\\b"));
  // Open MPI names a shared-memory file after the host and says on standard
  // error that it cannot create one for "rack/7\b"; the job runs all the same.
  RunResult ownLines = run;
  ownLines.errors.clear();
  for (const std::string& line : splitLines(run.errors)) {
    if (line.find("vader_segment") == std::string::npos) ownLines.errors += line + "\n";
  }
  expectCompleteRun(work, ownLines, {hostName(), "n", longest, "rack/7\\b"});
  expectDataFiles(work, {hostName(), "n", longest, "rack_7_b"}, 4096);
}

TEST_F(RunTest, RunsToItsEndWhereNothingCanBeCreated) {
  // Every process starts in a folder of its own that is removed once it is
  // the current one (the launcher itself needs a working directory).
  const std::string inRemovedFolder =
      "sh -c " + quoted("d=$(mktemp -d -p .) && cd \"$d\" && rmdir \"$PWD\" && exec " +
                        quoted(QUELVARIC_SMALL_PROGRAM));
  const RunResult run = runJob(work, "-n 3 " + inRemovedFolder);
  EXPECT_EQ(run.status, 3) << "a run without its results file is no success: " << run.errors;
  const std::vector<std::string> hosts(3, hostName());
  ExpectedRun expected = expectedRun(hosts, "./{*}");
  expected.console[expected.console.size() - 4] =
      "The results file ./{*} could not be written: No such file or directory; the figures of "
      "this run are complete only on the console.";
  // Each process's read pass says it found no file, as it goes. Open MPI
  // forwards output through a terminal that may cut the coordinator's line
  // where another process's line comes in, so the message is taken out as
  // text, not as lines.
  std::string coordinatorConsole = run.console;
  const std::string message = "Unable to open file\n";
  int messages = 0;
  for (auto at = coordinatorConsole.find(message); at != std::string::npos;
       at = coordinatorConsole.find(message, at)) {
    coordinatorConsole.erase(at, message.size());
    ++messages;
  }
  EXPECT_EQ(messages, 3);
  // With every rate 0 the improvements are 0 / 0.
  expectLines(std::regex_replace(coordinatorConsole, std::regex("-?nan"), "0"), expected.console);
  // The results file, the six single-node measurements, six phases per
  // worker, the workers' twelve again from rank 0 at the end, and the folder
  // check's marker. (Open MPI adds a line of its own about the working
  // directory.)
  std::vector<std::string> warnings;
  for (const std::string& line : splitLines(run.errors)) {
    if (line.rfind("quelvaric: ", 0) == 0) warnings.push_back(line);
  }
  EXPECT_EQ(warnings.size(), 1u + 6u + 2u * 6u + 2u * 6u + 1u) << run.errors;
  EXPECT_TRUE(anyContains(warnings,
                          "quelvaric: warning: the folder check could not create its "
                          "marker quelvaric-folder-mark-"))
      << run.errors;
  EXPECT_TRUE(anyContains(warnings, "quelvaric: warning: Thread:2 @" + hostName() +
                                        ": HighWrite phase: data64-windows-2 @"))
      << run.errors;
  for (const std::string& line : warnings) {
    EXPECT_EQ(line.rfind("quelvaric: warning: ", 0), 0u) << line;
    EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
  }
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(RunTest, StandardInputClosedOrAtItsEndDoesNotHoldTheRun) {
  for (const char* input : {"</dev/null", "<&-"}) {
    SCOPED_TRACE(input);
    fs::remove_all(work);
    fs::create_directory(work);
    RunOptions options;
    options.input = input;
    const RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_SMALL_PROGRAM), options);
    expectCompleteRun(work, run, {hostName(), hostName()});
  }
}

// Numbers of a text as "#", so that two runs' lines compare.
std::string numbersMasked(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?"), "#");
}

// Progress lines go to standard error only: none when they are turned off,
// by default rank 0's own end of every measurement (what it did) and its
// lines for the job, and every process's own on request; a setting that is
// no interval is said and the default taken. The console and the results
// file are the same whichever way.
TEST_F(RunTest, ProgressLinesChangeNothingButStandardError) {
  const std::string host = hostName();
  const auto endOf = [&](int rank, const char* measurement, const std::string& amount) {
    return "quelvaric: progress: rank " + std::to_string(rank) + " @ " + host + ": " + measurement +
           " done: " + amount;
  };
  std::vector<std::string> rankZeroEnds;
  std::vector<std::string> everyEnd;
  for (int rank = 0; rank < 3; ++rank) {
    // The small workload: 64 files, 4096 characters and a second pass of
    // 2048 on rank 0, 4096 / (rank + 1) on a worker.
    const std::string moved = withThousands(4096 + 4096 / (rank == 0 ? 2 : rank + 1));
    for (const std::string& end : {endOf(rank, "stream handling", "64 files"),
                                   endOf(rank, "descriptor handling", "64 files"),
                                   endOf(rank, "character write", moved + " characters"),
                                   endOf(rank, "character read", moved + " characters"),
                                   endOf(rank, "block read", moved + " bytes"),
                                   endOf(rank, "block write", moved + " bytes")}) {
      everyEnd.push_back(end);
      if (rank == 0) rankZeroEnds.push_back(end);
    }
  }
  std::sort(rankZeroEnds.begin(), rankZeroEnds.end());
  std::sort(everyEnd.begin(), everyEnd.end());

  static const struct {
    const char* interval;
    const char* lines;
    bool every;
    bool none;
  } cases[] = {{"0", "", false, true},
               {"", "", false, false},
               {"", "process", true, false},
               {"5 s", "", false, false}};
  std::string firstConsole;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("QUELVARIC_PROGRESS_INTERVAL=") + c.interval +
                 " QUELVARIC_PROGRESS_LINES=" + c.lines);
    fs::remove_all(work);
    fs::create_directory(work);
    RunOptions options;
    options.progressInterval = c.interval;
    if (*c.lines != '\0') options.environment = std::string("QUELVARIC_PROGRESS_LINES=") + c.lines;
    RunResult run = runJob(work, "-n 3 " + quoted(QUELVARIC_SMALL_PROGRAM), options);
    std::vector<std::string> said;
    for (const std::string& line : run.progress) {
      said.push_back(std::regex_replace(line, std::regex(" in [0-9.]+ s$"), ""));
    }
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, c.none ? std::vector<std::string>{} : c.every ? everyEnd : rankZeroEnds);
    if (std::string(c.interval) == "5 s") {
      EXPECT_EQ(run.errors,
                "quelvaric: warning: QUELVARIC_PROGRESS_INTERVAL is '5 s', not a number of "
                "seconds from 0.1 to 86400 (or 0 for no progress lines); progress is shown "
                "every 30 s\n");
      run.errors.clear();
    }
    expectCompleteRun(work, run, std::vector<std::string>(3, host));
    if (firstConsole.empty()) firstConsole = run.console;
    EXPECT_EQ(numbersMasked(run.console), numbersMasked(firstConsole));
  }
}

// Links under every name the run uses, into a folder outside it; a FIFO
// under a worker's copy name (opening it to write would wait for a reader).
TEST_F(RunTest, PlantedLinksAndFifosReachNothingOutsideTheFolder) {
  const fs::path outside = scratch.path() / "outside";
  fs::create_directory(outside);
  writeFile(outside / "precious", "keep me");
  const std::string worker = "data64-windows-1 @" + hostName();
  fs::create_symlink(outside / "precious", work / "data64-windows-single.tmp");
  fs::create_symlink(outside / "precious", work / "data64-windows-single");
  fs::create_symlink(outside / "dangling", work / (worker + ".tmp"));
  ASSERT_EQ(mkfifo((work / worker).c_str(), 0600), 0);
  // The results file is named after the second the run starts in.
  const std::time_t now = std::time(nullptr);
  for (int second = 0; second < 30; ++second) {
    const std::time_t then = now + second;
    std::tm local{};
    localtime_r(&then, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "local date %Y.%m.%d time %H.%M.%S.txt", &local);
    fs::create_symlink(outside / "precious",
                       work / ("results_drives_windows_clusters @ " + hostName() + " @ " + stamp));
  }

  const RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_SMALL_PROGRAM));

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(outside / "precious"), "keep me");
  EXPECT_FALSE(fs::exists(outside / "dangling"));
  for (const std::string& name : {std::string("data64-windows-single.tmp"),
                                  std::string("data64-windows-single"), worker + ".tmp", worker}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / name))) << name;
    EXPECT_EQ(fs::file_size(work / name), 4096u) << name;
  }
  const std::vector<std::string> results = resultsFilesIn(work);
  const auto regular = std::count_if(results.begin(), results.end(), [&](const std::string& name) {
    return fs::is_regular_file(fs::symlink_status(work / name));
  });
  EXPECT_EQ(regular, 1) << "one results file of its own";
  EXPECT_NE(run.console.find("Press Enter to Exit."), std::string::npos);
  const auto warnings = warningsIn(run.errors);
  EXPECT_TRUE(anyContains(warnings, "a symbolic link stood under this name")) << run.errors;
  EXPECT_TRUE(anyContains(warnings, "a FIFO stood under this name")) << run.errors;
}

TEST_F(RunTest, ADirectoryUnderTheDataFileNameIsLeftAndWarnedAbout) {
  fs::create_directory(work / "data64-windows-single.tmp");
  const RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_SMALL_PROGRAM));
  // The run goes to its end; its failed measurements give their own status.
  EXPECT_EQ(run.status, kMeasurementFailedStatus);
  EXPECT_TRUE(fs::is_directory(work / "data64-windows-single.tmp"));
  EXPECT_NE(run.console.find("Press Enter to Exit."), std::string::npos);
  const auto warnings = warningsIn(run.errors);
  EXPECT_GE(warnings.size(), 5u) << run.errors;
  EXPECT_TRUE(anyContains(warnings,
                          "Lower file-handling test: data64-windows-single.tmp: Is a "
                          "directory"))
      << run.errors;
  EXPECT_FALSE(anyContains(warnings, "phase")) << "the workers' files are their own";
  // Each of rank 0's failed measurements is named after the run's last line
  // in the results file too, in its warning's words, so that the record of
  // the run never looks healthy.
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  std::vector<std::string> recorded;
  for (const std::string& line : splitLines(readFile(work / results[0]))) {
    if (line.rfind("Warning: ", 0) == 0) recorded.push_back(line.substr(9));
  }
  std::vector<std::string> said;
  for (const std::string& warning : warnings) said.push_back(warning.substr(20));
  EXPECT_EQ(recorded, said);
}

// Every stall that was named, of rank 0 and of a worker, is recorded after
// the run's last report line, in the results file too, with the measurement
// whose figures include it and how long it lasted; the status stays 0. The
// first clock reading of ranks 0 and 1 waits until the test has seen both
// named on standard error.
TEST_F(RunTest, EveryNamedStallIsRecordedInTheResultsFile) {
  const fs::path release = scratch.path() / "release";
  const std::string errors = quoted((scratch.path() / "work.out" / "errors").string());
  RunOptions options;
  options.environment =
      "QUELVARIC_STALL_BOUND=5 QUELVARIC_PROGRESS_INTERVAL=1 "
      "QUELVARIC_PROBE_CLOCK_WAITS_FOR=" +
      quoted(release.string()) + " QUELVARIC_PROBE_CLOCK_WAITS_ON=0,1";
  options.prelude = "(i=0; while [ \"$(grep -c '^quelvaric: stall: rank [01] @.*no answer' " +
                    errors + " 2>/dev/null)\" != 2 ] && [ $i -lt 1200 ]; do sleep 0.05; " +
                    "i=$((i+1)); done; touch " + quoted(release.string() + ".0") + " " +
                    quoted(release.string() + ".1") + ") & ";
  options.epilogue = "wait";
  const RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_PROBED_PROGRAM), options);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::string host = hostName();
  const std::string stalled =
      ": stalled: no answer from the file system for ([5-9]|[1-5][0-9])(\\.[0-9])? s; its figures "
      "include that wait";
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  const std::vector<std::string> lines = splitLines(readFile(work / results[0]));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[lines.size() - 2],
      std::regex("Warning: Lower file-handling test: data64-windows-single\\.tmp" + stalled)))
      << lines[lines.size() - 2];
  EXPECT_TRUE(std::regex_match(
      lines.back(),
      std::regex("Warning: Thread:1 @" + host + ": HandlingLower phase: data64-windows-1 @" + host +
                 "\\.tmp" + stalled)))
      << lines.back();
  EXPECT_EQ(lines[lines.size() - 3].rfind("Among all nodes, the average high reading", 0), 0u);
  EXPECT_NE(run.errors.find("quelvaric: stall: rank 1 @ " + host +
                            ": the file system answered again after "),
            std::string::npos)
      << run.errors;
}

// Progress lines need a thread, and rank 0's line for the job needs one
// that may call MPI: where the MPI library gives less, rank 0 says so and
// the run goes on without them, or with each process's own lines.
TEST_F(RunTest, ProgressGoesByTheThreadLevelTheMpiGives) {
  const struct {
    const char* level;
    const char* note;
    int workersLines;
  } cases[] = {
      {"single",
       "quelvaric: note: the MPI library gives only the thread level MPI_THREAD_SINGLE, and "
       "progress lines need a thread of their own: no progress lines, and no stall is named\n",
       0},
      {"funneled",
       "quelvaric: note: the MPI library does not give the thread level MPI_THREAD_MULTIPLE, "
       "which rank 0's line for the whole job needs: every process says its own progress "
       "lines\n",
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    fs::remove_all(work);
    fs::create_directory(work);
    RunOptions options;
    options.environment = std::string("QUELVARIC_PROBE_THREAD_LEVEL=") + c.level;
    RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_PROBED_PROGRAM), options);
    EXPECT_EQ(run.errors, c.note);
    int workersLines = 0;
    for (const std::string& line : run.progress) {
      workersLines += line.rfind("quelvaric: progress: rank 1 @", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(workersLines, c.workersLines);
    EXPECT_EQ(run.progress.empty(), c.workersLines == 0);
    run.errors.clear();
    expectCompleteRun(work, run, {hostName(), hostName()});
  }
}

// Files that a user may not write: the data file is replaced (its folder
// lets anyone delete it), the copy cannot be.
TEST_F(RunTest, ReadOnlyFilesOfAnotherUser) {
  if (geteuid() != 0 || std::system("runuser -u nobody -- true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root to run the job as the user nobody";
  }
  const std::string probe = "runuser -u nobody -- test -x " + quoted(QUELVARIC_SMALL_PROGRAM);
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "the user nobody cannot run the program";
  fs::permissions(scratch.path(),
                  fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  fs::permissions(work, fs::perms::all);
  for (const char* name : {"data64-windows-single.tmp", "data64-windows-single"}) {
    writeFile(work / name, "owned by root");
    fs::permissions(work / name,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  RunOptions options;
  options.user = "nobody";
  const RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_SMALL_PROGRAM), options);

  EXPECT_EQ(run.status, kMeasurementFailedStatus) << run.errors;
  EXPECT_EQ(readFile(work / "data64-windows-single"), "owned by root");
  const auto warnings = warningsIn(run.errors);
  ASSERT_EQ(warnings.size(), 2u) << run.errors;
  EXPECT_NE(warnings[0].find("Lower file-handling test: data64-windows-single.tmp: Permission "
                             "denied (1 of 64 creates failed)"),
            std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[1].find("block write pass: data64-windows-single: Permission denied"),
            std::string::npos)
      << warnings[1];
}

// The working folder on a file system too small for the data files.
TEST_F(RunTest, AFullDiskEndsNoRunEarly) {
  if (geteuid() != 0 ||
      std::system(
          ("mount -t tmpfs -o size=16k tmpfs " + quoted(work.string()) + " 2>/dev/null").c_str()) !=
          0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  const RunResult run = runJob(work, "-n 3 " + quoted(QUELVARIC_SMALL_PROGRAM));
  std::system(("umount " + quoted(work.string())).c_str());

  const auto lines = splitLines(run.console);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Press Enter to Exit.");
  const auto warnings = warningsIn(run.errors);
  EXPECT_TRUE(anyContains(warnings, "No space left on device")) << run.errors;
  // The results file may or may not have found room; the status and the
  // closing lines say which.
  const bool incomplete =
      run.console.find("is incomplete: No space left on device") != std::string::npos;
  EXPECT_EQ(run.status, incomplete ? 3 : 0);
}

// A results file that cannot be written whole is never announced as saved,
// and the run's status says so.
TEST_F(RunTest, AResultsFileThatCouldNotBeWrittenIsSaidToBeSo) {
  if (geteuid() != 0 ||
      std::system(
          ("mount -t tmpfs -o size=16k tmpfs " + quoted(work.string()) + " 2>/dev/null").c_str()) !=
          0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  // Full from the start: the results file is created, but no line fits.
  std::system(
      ("dd if=/dev/zero of=" + quoted((work / "filler").string()) + " bs=4k 2>/dev/null; sync")
          .c_str());
  RunResult run = runJob(work, "-n 1 " + quoted(QUELVARIC_SMALL_PROGRAM));
  std::system(("umount " + quoted(work.string())).c_str());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.console.find("Results have been saved"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      run.console, std::regex("\nThe results file " + work.string() +
                              "/results_drives_windows_clusters @ .*\\.txt is incomplete: No "
                              "space left on device; the figures of this run are complete only "
                              "on the console\\.\n")))
      << run.console;
}

// The real program, so that the worker is killed in the middle of its work.
TEST_F(RunTest, AKilledWorkerEndsTheJobAndTheResultsFileEndsWithAWholeLine) {
  const std::string pidFile = quoted((scratch.path() / "worker.pid").string());
  const std::string program = quoted(QUELVARIC_PROGRAM);
  const std::string recordedWorker =
      "-n 1 sh -c " + quoted("echo $$ > " + pidFile + " && exec " + program);
  RunOptions options;
  options.prelude = "(sleep 4; kill -9 $(cat " + pidFile + ")) & ";
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = runJob(work, "-n 2 " + program + " : " + recordedWorker, options);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();

  EXPECT_LT(seconds, 120) << "the launcher ends the job";
  EXPECT_EQ(run.console.find("Press Enter to Exit."), std::string::npos)
      << "the coordinator cannot have finished without the worker's reports";
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  const std::string text = readFile(work / results[0]);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the results file ends after its last complete line";
  const std::vector<std::string> expected =
      expectedRun({hostName(), hostName(), hostName()}, "").results;
  const std::vector<std::string> lines = splitLines(text);
  ASSERT_LE(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lineMatches(lines[i], expected[i])) << "line " << i + 1 << ": " << lines[i];
  }
}

}  // namespace
}  // namespace quelvaric::testing
