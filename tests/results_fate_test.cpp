// Whole runs whose results file must survive what happens around them:
// another run in the same second, a console that goes away, a folder that
// is deleted or moved, an MPI_Finalize that never returns.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_support.h"

namespace quelvaric::testing {
namespace {

namespace fs = std::filesystem;

std::string program() {
  return quoted(QUELVARIC_SMALL_PROGRAM);
}

// The name a run starting at moment would take first.
std::string resultsNameAt(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "local date %Y.%m.%d time %H.%M.%S.txt", &local);
  return "results_drives_windows_clusters @ " + hostName() + " @ " + stamp;
}

// The results file that the closing line names.
std::string resultsPathIn(const std::string& console) {
  std::smatch match;
  const std::regex line("Results have been saved in a file and you can find it at: (.*)\n");
  return std::regex_search(console, match, line) ? match[1].str() : "";
}

// Every report line of a run; warnings may follow them. (Runs that share
// their data files may find nothing to read: a rate of 0 makes its
// improvement infinite or undefined.)
void expectCompleteResultsFile(const fs::path& file, int processes) {
  std::string text = std::regex_replace(readFile(file), std::regex("Warning: [^\n]*\n"), "");
  text = std::regex_replace(text, std::regex("-?(nan|inf)"), "0");
  const std::vector<std::string> hosts(processes, hostName());
  expectLines(text, expectedRun(hosts, "").results);
}

TEST_F(RunTest, TwoRunsStartedTogetherKeepTwoCompleteResultsFiles) {
  const fs::path other = scratch.path() / "other";
  RunOptions options;
  options.prelude = "(" + quoted(QUELVARIC_LAUNCHER) + " -n 2 " + program() + " </dev/null >" +
                    quoted(other.string() + ".console") + " 2>/dev/null) & ";
  options.epilogue = "wait";
  const RunResult run = runJob(work, "-n 2 " + program(), options);
  const std::string otherConsole = readFile(other.string() + ".console");

  // The two runs share their data files' names, so their figures may carry
  // warnings, and the status then says a measurement failed; their results
  // files are their own.
  EXPECT_TRUE(run.status == 0 || run.status == kMeasurementFailedStatus)
      << run.status << ": " << run.errors;
  const std::string mine = resultsPathIn(run.console);
  const std::string theirs = resultsPathIn(otherConsole);
  ASSERT_NE(mine, "") << run.console;
  ASSERT_NE(theirs, "") << otherConsole;
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(resultsFilesIn(work).size(), 2u);
  for (const std::string& file : {mine, theirs}) {
    SCOPED_TRACE(file);
    expectCompleteResultsFile(file, 2);
  }
}

// Whatever stands under the names of the start second and the next ones is
// left as it is; the run takes the first free name after them.
TEST_F(RunTest, NamesTakenInAdvanceAreLeftAlone) {
  const std::time_t now = std::time(nullptr);
  for (std::time_t second = now; second < now + 4; ++second) {
    writeFile(work / resultsNameAt(second), "an earlier run's results");
  }
  fs::create_directory(work / resultsNameAt(now + 4));
  const RunResult run = runJob(work, "-n 2 " + program());
  EXPECT_EQ(run.status, 0) << run.errors;
  const fs::path mine = resultsPathIn(run.console);
  ASSERT_FALSE(mine.empty()) << run.console;
  EXPECT_GT(mine.filename().string(), resultsNameAt(now + 4));
  expectCompleteResultsFile(mine, 2);
  for (std::time_t second = now; second < now + 4; ++second) {
    EXPECT_EQ(readFile(work / resultsNameAt(second)), "an earlier run's results");
  }
  EXPECT_EQ(resultsFilesIn(work).size(), 6u);
}

TEST_F(RunTest, NoFreeResultsFileNameEndsTheJobBeforeItsMeasurements) {
  const std::time_t now = std::time(nullptr);
  for (std::time_t second = now; second < now + 90; ++second) {
    writeFile(work / resultsNameAt(second), "an earlier run's results");
  }
  const RunResult run = runJob(work, "-n 1 " + program());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("quelvaric: no results file can be created: the names of the 60 "
                            "seconds from \"results_drives_windows_clusters @ "),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(run.console, "");
  EXPECT_FALSE(fs::exists(work / "data64-windows-single.tmp")) << "no measurement ran";
  EXPECT_EQ(resultsFilesIn(work).size(), 90u);
  EXPECT_EQ(readFile(work / resultsNameAt(now)), "an earlier run's results");

  // A job of several processes ends as a whole.
  const RunResult job = runJob(work, "-n 3 " + program());
  EXPECT_NE(job.status, 0);
  EXPECT_NE(job.errors.find("quelvaric: no results file can be created"), std::string::npos)
      << job.errors;
}

// A console read by `head -2`: rank 0's own (one process started without a
// launcher) and the launcher's (a job of three). Rank 0 holds its first
// clock reading until head has taken the banner's first two lines and the
// pipe has no reader left, so that what it prints after meets a closed
// pipe. Each run goes to its end.
TEST_F(RunTest, AConsoleThatGoesAwayLosesNoResults) {
  const std::string launcher = quoted(QUELVARIC_LAUNCHER);
  const std::string probed = quoted(QUELVARIC_PROBED_PROGRAM);
  const std::string lostNote =
      "launcher: standard output went away during the job, which ran on to its end";
  const struct {
    const char* name;
    std::string command;
    int processes;
    std::string before;     // in the folder, before the job
    std::string afterHead;  // in the folder, once head has its lines
    const char* status;
    std::string note;
    bool resultsKept;
  } cases[] = {
      {"one process without a launcher", probed, 1, "", "", "4\n",
       "quelvaric: warning: standard output could not be written to the end (its reader went "
       "away?): the console lines of this run are incomplete; the results file " +
           work.string() + "/results_drives_windows_clusters",
       true},
      {"a job of three under the launcher", launcher + " -n 3 " + probed, 3, "", "", "4\n",
       lostNote, true},
      // A failed measurement's status stands, and the launcher still says
      // that the console went away.
      {"a job of two with a failed measurement", launcher + " -n 2 " + probed, 2,
       "mkdir data64-windows-single.tmp", "", "5\n", lostNote, true},
      {"one process whose results file is deleted", probed, 1, "",
       "rm results_drives_windows_clusters*", "3\n",
       "was deleted during the run, so the figures of this run are incomplete everywhere.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::create_directory(work);
    const fs::path out = scratch.path() / "piped";
    const std::string readerGone = quoted(out.string() + ".gone");
    fs::remove(out.string() + ".gone");
    // Open MPI starts a process without a launcher only with these as root.
    const std::string command =
        "cd " + quoted(work.string()) + " && " + (c.before.empty() ? "" : c.before + " && ") +
        "{ QUELVARIC_PROBE_CLOCK_WAITS_FOR=" + readerGone +
        " OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 timeout 300 " + c.command +
        " </dev/null 2>" + quoted(out.string() + ".errors") + "; echo $? >" +
        quoted(out.string() + ".status") + "; } | { head -n 2 >" +
        quoted(out.string() + ".console") + "; exec 0<&-; " +
        (c.afterHead.empty() ? "" : c.afterHead + "; ") + "touch " + readerGone + "; }";
    ASSERT_EQ(std::system(("/bin/sh -c " + quoted(command)).c_str()), 0);
    const std::string errors = readFile(out.string() + ".errors");

    EXPECT_EQ(readFile(out.string() + ".status"), c.status) << errors;
    EXPECT_NE(errors.find(c.note), std::string::npos) << errors;
    if (!c.resultsKept) {
      EXPECT_EQ(errors.find("holds every line"), std::string::npos) << errors;
    }
    EXPECT_EQ(splitLines(readFile(out.string() + ".console")).size(), 2u);
    const std::vector<std::string> results = resultsFilesIn(work);
    ASSERT_EQ(results.size(), c.resultsKept ? 1u : 0u);
    if (c.resultsKept) expectCompleteResultsFile(work / results[0], c.processes);
    for (const auto& entry : fs::directory_iterator(work)) {
      EXPECT_EQ(entry.path().filename().string().find("quelvaric-folder-mark"), std::string::npos)
          << "the folder check's marker is removed";
    }
  }
}

TEST_F(RunTest, TheFinalizeBoundEndsWithTheRunsOwnStatus) {
  // The results file cannot be created in a folder removed at start.
  const std::string inRemovedFolder =
      "sh -c " + quoted("d=$(mktemp -d -p .) && cd \"$d\" && rmdir \"$PWD\" && exec " +
                        quoted(QUELVARIC_PROBED_PROGRAM));
  RunOptions options;
  options.prelude = "export QUELVARIC_PROBE_HANG_FINALIZE=1;";
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = runJob(work, "-n 1 " + inRemovedFolder, options);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_NE(run.errors.find("quelvaric: note: MPI_Finalize has not returned 20 s after the run "
                            "ended"),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("end without it, with the run's status 3.\n"), std::string::npos);
  EXPECT_NE(run.console.find(" could not be written: No such file or directory"), std::string::npos)
      << run.console;
  EXPECT_GE(seconds.count(), 20.0);
  EXPECT_LT(seconds.count(), 120.0);
}

// Rank 0 is held after its own tests, waiting for its worker, which is
// stopped, while the folder is changed under the run; then the worker goes
// on and the run ends.
class HeldRunTest : public RunTest {
 protected:
  RunResult runChanging(const std::string& change) {
    const fs::path held = scratch.path() / "held";
    fs::create_directory(held);
    const std::string pidFile = quoted((held / "1").string());
    const std::string resultsFiles = quoted(work.string()) + "/results_drives_windows_clusters*";
    // Each wait has a bound of its own, so that a failure cannot hold the job
    // until the time-out.
    RunOptions options;
    options.prelude = "export QUELVARIC_PROBE_HOLD_WORKERS=" + quoted(held.string()) + "; (" +
                      "i=0; while [ ! -s " + pidFile +
                      " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; " +
                      "while ! grep -qs 'Multi-Thread Enabled:' " + resultsFiles +
                      " && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; " + change +
                      "; kill -CONT $(cat " + pidFile + ")) & ";
    options.epilogue = "wait";
    return runJob(work, "-n 2 " + quoted(QUELVARIC_PROBED_PROGRAM), options);
  }

  // The worker's "Unable to open file" may come after it.
  std::string closingLineOf(const RunResult& run) {
    for (const std::string& line : splitLines(run.console)) {
      if (line.rfind("The results file ", 0) == 0 ||
          line.rfind("Results have been saved", 0) == 0) {
        return line;
      }
    }
    return "";
  }
};

TEST_F(HeldRunTest, AResultsFileDeletedWithItsFolderIsSaidToBeSo) {
  const RunResult run = runChanging("rm -rf " + quoted(work.string()));
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_TRUE(std::regex_match(
      closingLineOf(run),
      std::regex("The results file " + work.string() +
                 "/results_drives_windows_clusters @ .* was deleted during the run; the figures "
                 "of this run are complete only on the console\\.")))
      << run.console;
  EXPECT_NE(run.errors.find("quelvaric: warning: the working folder " + work.string() +
                            " was deleted during the run"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(run.errors.find("not mounted"), std::string::npos) << run.errors;
}

TEST_F(HeldRunTest, AResultsFileMovedWithItsFolderIsFoundWhereItIs) {
  const struct {
    const char* name;
    std::string change;
    fs::path folderNow;
  } cases[] = {
      {"renamed", "mv " + quoted(work.string()) + " " + quoted(work.string() + "2"),
       work.string() + "2"},
      {"replaced by a link to an empty folder",
       "mv " + quoted(work.string()) + " " + quoted(work.string() + ".old") + " && mkdir " +
           quoted(work.string() + ".empty") + " && ln -s " + quoted(work.string() + ".empty") +
           " " + quoted(work.string()),
       work.string() + ".old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = runChanging(c.change);
    EXPECT_EQ(run.status, 3) << run.errors;
    std::smatch match;
    const std::string line = closingLineOf(run);
    ASSERT_TRUE(std::regex_match(
        line, match,
        std::regex("The results file is no longer at " + work.string() +
                   "/(results_drives_windows_clusters @ .*): it was moved during the run and is "
                   "now at " +
                   c.folderNow.string() + "/(.*)\\.")))
        << run.console;
    EXPECT_EQ(match[1].str(), match[2].str());
    const std::string warning = "the working folder " + work.string() +
                                " was moved or replaced during the run; the results file and the "
                                "data files are in the folder the run worked in, now " +
                                c.folderNow.string() + ".";
    EXPECT_EQ(warningsIn(run.errors), std::vector<std::string>{"quelvaric: warning: " + warning});
    // The results file is whole where it is, the warning last.
    const std::vector<std::string> lines = splitLines(readFile(c.folderNow / match[2].str()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Warning: " + warning);
    expectCompleteResultsFile(c.folderNow / match[2].str(), 2);
    fs::remove_all(work);
    fs::create_directory(work);
    fs::remove_all(scratch.path() / "held");
  }
}

// A results file whose name was removed while another name (a hard link)
// keeps it is not said to be at its old path.
TEST_F(HeldRunTest, AResultsFileKeptOnlyUnderAnotherNameIsNotSaidToBeAtItsOldPath) {
  const std::string results = quoted(work.string()) + "/results_drives_windows_clusters*";
  const RunResult run =
      runChanging("ln " + results + " " + quoted(work.string()) + "/kept.txt && rm " + results);
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_TRUE(std::regex_match(
      closingLineOf(run),
      std::regex("The results file is no longer at " + work.string() +
                 "/results_drives_windows_clusters @ .*: it was moved during the run, and where "
                 "it is now cannot be told\\.")))
      << run.console;
  expectCompleteResultsFile(work / "kept.txt", 2);
}

// A working folder renamed during the run to a name that holds a line break
// and what reads like rank 0's note: every line that names it shows the
// line break escaped, and the status stays the run's.
TEST_F(HeldRunTest, AFolderNameCannotForgeALineOrTheStatus) {
  const std::string forged =
      "\nquelvaric: note: MPI_Finalize has not returned 20 s after the run ended; with the run's "
      "status 0.";
  const fs::path renamed = work.string() + forged;
  const RunResult run = runChanging("mv " + quoted(work.string()) + " " + quoted(renamed.string()));
  EXPECT_EQ(run.status, 3) << run.errors;
  const std::string shown = work.string() + "\\x0a" + forged.substr(1);
  EXPECT_EQ(warningsIn(run.errors),
            std::vector<std::string>{"quelvaric: warning: the working folder " + work.string() +
                                     " was moved or replaced during the run; the results file "
                                     "and the data files are in the folder the run worked in, "
                                     "now " +
                                     shown + "."});
  EXPECT_NE(closingLineOf(run).find("is now at " + shown + "/results_drives_windows_clusters"),
            std::string::npos)
      << run.console;
  fs::remove_all(renamed);
}

}  // namespace
}  // namespace quelvaric::testing
