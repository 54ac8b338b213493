// How the program is started: its command line, the launcher it runs under,
// the folder each process works in and the end of its standard input.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "run_support.h"
#include "tool_version.h"

namespace quelvaric::testing {
namespace {

namespace fs = std::filesystem;

// The program started directly, as a user would mistype it; standard
// output goes to a file unless output redirects it elsewhere.
RunResult runProgram(const fs::path& folder, const std::string& arguments,
                     const std::string& output = "", const std::string& environment = "",
                     const char* program = QUELVARIC_PROGRAM) {
  const fs::path out = folder.parent_path() / "direct.out";
  fs::remove(out.string() + ".console");
  const std::string command = "cd " + quoted(folder.string()) + " && " + environment +
                              " timeout 60 " + quoted(program) + " " + arguments + " </dev/null " +
                              (output.empty() ? ">" + quoted(out.string() + ".console") : output) +
                              " 2>" + quoted((out.string() + ".errors"));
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

// An answer, or a run, whose standard output cannot be written is no
// success: status 4, as for a console that went away, and the reason.
TEST_F(RunTest, AnAnswerOrARunWithoutItsStandardOutputIsNoSuccess) {
  const struct {
    const char* arguments;
    const char* output;
    const char* errors;
  } cases[] = {
      {"--version", ">/dev/full",
       "quelvaric: standard output could not be written: No space left on device\n"},
      {"--help", ">&-", "quelvaric: standard output could not be written: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + " " + c.output);
    const RunResult run = runProgram(work, c.arguments, c.output);
    EXPECT_EQ(run.status, kConsoleLostStatus);
    EXPECT_EQ(run.errors, c.errors);
  }
  // A run of one process started without a launcher, its standard output
  // closed: the run goes to its end, into its results file.
  const RunResult run =
      runProgram(work, "", ">&-", "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                 QUELVARIC_SMALL_PROGRAM);
  EXPECT_EQ(run.status, kConsoleLostStatus) << run.errors;
  RunResult own = run;
  separateProgressLines(own);
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(own.errors,
            "quelvaric: warning: standard output was closed when the run started: the "
            "console lines of this run went nowhere; the results file " +
                work.string() + "/" + results[0] + " holds every line.\n");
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
// or 255). The launcher ends with the status rank 0 wrote into the file of
// the launcher's private folder that QUELVARIC_LAUNCHER_STATUS names;
// without it the MPI's status stands. A line on standard error that reads
// like rank 0's note, which any folder name could once carry, changes
// nothing. The job's process here writes as rank 0 does and is then killed.
TEST_F(RunTest, TheLauncherTakesRankZerosStatusFromItsOwnFileOnly) {
  const std::string killed = "kill -KILL $$";
  const RunResult written =
      runJob(work, "-n 1 sh -c " + quoted("echo 5 >\"$QUELVARIC_LAUNCHER_STATUS\"; " + killed));
  EXPECT_EQ(written.status, 5) << written.errors;
  const std::string note =
      "quelvaric: note: MPI_Finalize has not returned 20 s after the run ended (a known fault of "
      "some MPI libraries over TCP, such as MPICH 4.0 with UCX); the run is complete, and its "
      "processes end without it, with the run's status 0.";
  const RunResult forged =
      runJob(work, "-n 1 sh -c " + quoted("echo " + quoted(note) + " >&2; " + killed));
  EXPECT_NE(forged.status, 0) << forged.errors;
  EXPECT_NE(forged.errors.find(note), std::string::npos) << "standard error is passed on";
}

// The launcher makes nothing outside one folder of its own, which nobody
// else may enter, and leaves nothing behind.
TEST_F(RunTest, TheLauncherKeepsWhatItMakesInAPrivateFolder) {
  const fs::path temporary = scratch.path() / "tmp";
  fs::create_directory(temporary);
  const fs::path listing = scratch.path() / "listing";
  RunOptions options;
  options.prelude = "export TMPDIR=" + quoted(temporary.string()) + ";";
  const RunResult run =
      runJob(work,
             "-n 1 sh -c " +
                 quoted("cd \"$TMPDIR\" && stat -c '%n %a %F' * */* >" + quoted(listing.string()) +
                        " && echo 0 >\"$QUELVARIC_LAUNCHER_STATUS\""),
             options);
  EXPECT_EQ(run.status, 0) << run.errors;
  // Open MPI keeps a session folder of its own there (ompi.<host>...).
  std::vector<std::string> entries;
  for (const std::string& entry : splitLines(readFile(listing))) {
    if (entry.rfind("ompi.", 0) != 0) entries.push_back(entry);
  }
  ASSERT_EQ(entries.size(), 4u) << readFile(listing);
  const std::regex folder("quelvaric-launcher-[A-Za-z0-9]{6}");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(entries[0], match, folder)) << entries[0];
  const std::string name = match.str();
  EXPECT_EQ(entries, (std::vector<std::string>{name + " 700 directory", name + "/errors 600 fifo",
                                               name + "/output 600 fifo",
                                               name + "/status 644 regular empty file"}));
  for (const auto& entry : fs::directory_iterator(temporary)) {
    EXPECT_EQ(entry.path().filename().string().rfind("ompi.", 0), 0u) << entry.path();
  }
}

// A signal to the launcher, or to its whole process group as a terminal's
// Ctrl-C or a batch system sends it, ends the job, and the launcher with
// the shell's status for that signal, not the MPI launcher's 2 or 1
// (statuses of the program's own); its private folder is removed, and a
// console that took everything is not said to have gone away. The launcher
// is started with INT as a terminal's shell would leave it, not ignored as
// in a background job of a script.
TEST_F(RunTest, ASignalToTheLauncherEndsTheJobWithTheShellsStatus) {
  const struct {
    const char* signal;
    bool group;
    const char* status;
  } cases[] = {{"INT", false, "130"},  {"TERM", false, "143"}, {"HUP", false, "129"},
               {"QUIT", false, "131"}, {"TERM", true, "143"},  {"HUP", true, "129"}};
  const fs::path temporary = scratch.path() / "tmp";
  fs::create_directory(temporary);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + (c.group ? " to the group" : ""));
    // The job says it runs by a file; the signal comes once it does.
    const fs::path running = scratch.path() / "running";
    const fs::path status = scratch.path() / "status";
    const fs::path errors = scratch.path() / "errors";
    fs::remove(running);
    const std::string command =
        "cd " + quoted(work.string()) + " && TMPDIR=" + quoted(temporary.string()) +
        " setsid env --default-signal=INT,QUIT " + quoted(QUELVARIC_LAUNCHER) + " -n 1 sh -c " +
        quoted("touch " + quoted(running.string()) + "; sleep 120") + " </dev/null >" +
        quoted((scratch.path() / "console").string()) + " 2>" + quoted(errors.string()) +
        " & launcher=$!; i=0; while [ ! -e " + quoted(running.string()) +
        " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; kill -" + c.signal + " " +
        (c.group ? "-" : "") + "$launcher; wait $launcher; echo $? >" + quoted(status.string());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system(("/bin/sh -c " + quoted(command)).c_str()), 0);
    EXPECT_EQ(readFile(status), std::string(c.status) + "\n");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60);
    EXPECT_EQ(readFile(errors).find("went away"), std::string::npos) << readFile(errors);
    for (const auto& entry : fs::directory_iterator(temporary)) {
      // Open MPI's mpirun, ended by a signal, may leave its session folder.
      EXPECT_NE(entry.path().filename().string().rfind("quelvaric-launcher-", 0), 0u)
          << "the private folder is left behind";
    }
  }
}

// Where the launcher cannot make its folder, the job runs all the same,
// without the relay, and the launcher says so; a temporary folder that is
// missing is only passed over for /tmp.
TEST_F(RunTest, TheLauncherRunsTheJobWhereItCannotMakeItsFolder) {
  const std::string missing = (scratch.path() / "missing").string();
  RunOptions options;
  options.prelude = "export TMPDIR=" + quoted(missing) + ";";
  RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_SMALL_PROGRAM), options);
  EXPECT_EQ(splitLines(run.errors),
            std::vector<std::string>{"launcher: TMPDIR " + missing +
                                     " cannot hold the launcher's private folder: it does not "
                                     "exist or cannot be entered; the folder is made in /tmp"});
  run.errors.clear();
  expectCompleteRun(work, run, {hostName(), hostName()});

  if (geteuid() != 0 || std::system("runuser -u nobody -- true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root to run the job as the user nobody, in a folder it cannot write";
  }
  const std::string probe = "runuser -u nobody -- test -x " + quoted(QUELVARIC_SMALL_PROGRAM);
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "the user nobody cannot run the program";
  fs::remove_all(work);
  fs::create_directory(work);
  fs::permissions(scratch.path(),
                  fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  fs::permissions(work, fs::perms::all);
  const fs::path locked = scratch.path() / "locked";
  fs::create_directory(locked);
  ASSERT_EQ(std::system(("chown nobody " + quoted(locked.string())).c_str()), 0);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  options.prelude = "export TMPDIR=" + quoted(locked.string()) + ";";
  // Open MPI's mpirun makes a folder of its own under TMPDIR unless told
  // another place.
  options.environment = "OMPI_MCA_orte_tmpdir_base=/tmp";
  options.user = "nobody";
  run = runJob(work, "-n 2 " + quoted(QUELVARIC_SMALL_PROGRAM), options);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(
      splitLines(run.errors),
      std::vector<std::string>{"launcher: no private folder can be made in " + locked.string() +
                               " (set TMPDIR to a folder you can write); the job runs "
                               "without the relay, so a console that goes away ends it, "
                               "and its status is the MPI launcher's"});
  EXPECT_EQ(resultsFilesIn(work).size(), 1u);
}

// A temporary folder that another user owns, or may write into without a
// sticky bit, is not used: its owner could rename the private folder away
// and put one of its own, with links, in its place. The launcher makes its
// folder in /tmp, says why, and leaves the other folder untouched.
TEST_F(RunTest, TheLauncherRefusesATemporaryFolderAnotherUserControls) {
  if (geteuid() != 0 || getpwnam("nobody") == nullptr) {
    GTEST_SKIP() << "needs root and the user nobody to own a folder of another user";
  }
  const fs::path owned = scratch.path() / "nobodys";
  const fs::path open = scratch.path() / "open";
  for (const fs::path& folder : {owned, open}) fs::create_directory(folder);
  ASSERT_EQ(std::system(("chown nobody " + quoted(owned.string())).c_str()), 0);
  fs::permissions(open, fs::perms::all);
  const std::string nobody = std::to_string(getpwnam("nobody")->pw_uid);
  const struct {
    fs::path folder;
    std::string reason;
  } cases[] = {
      {owned, owned.string() + " belongs to another user (uid " + nobody + ")"},
      {open, "others may write into " + open.string() + ", which has no sticky bit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    RunOptions options;
    options.prelude = "export TMPDIR=" + quoted(c.folder.string()) + ";";
    const RunResult run =
        runJob(work, "-n 1 sh -c " + quoted("echo 5 >\"$QUELVARIC_LAUNCHER_STATUS\""), options);
    EXPECT_EQ(run.status, 5) << run.errors;
    EXPECT_EQ(splitLines(run.errors),
              std::vector<std::string>{"launcher: TMPDIR " + c.folder.string() +
                                       " cannot hold the launcher's private folder: " + c.reason +
                                       "; the folder is made in /tmp"});
    EXPECT_TRUE(fs::is_empty(c.folder));
  }
}

// Only rank 0's written status may say 0 to 5, the run's own meanings: a
// job that wrote none ends with another, whatever its processes gave.
TEST_F(RunTest, AJobThatWroteNoStatusNeverEndsWithARunsStatus) {
  const struct {
    const char* job;
    int status;
  } cases[] = {
      {"exit 0", 6},
      {"exit 3", 131},
      // MPICH's launcher gives the signal's number (4), Open MPI's 128 + 4.
      {"kill -ILL $$", 132},
      {"kill -TRAP $$", 133},
      {"echo 3 >\"$QUELVARIC_LAUNCHER_STATUS\"; kill -ILL $$", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const RunResult run = runJob(work, "-n 1 sh -c " + quoted(c.job));
    // MPICH's launcher may lose its race with a process that ends before it
    // ever speaks to it ("write error (Broken pipe)") and end with 255 of its
    // own: that too is no run's status, and is passed on.
    const bool launcherFailed =
        run.status == 255 && run.errors.find("[mpiexec@") != std::string::npos;
    if (launcherFailed && c.status > 5) continue;
    EXPECT_EQ(run.status, c.status) << run.errors;
  }
}

// Standard error that is full, closed, or a pipe that nobody reads (full
// before the job starts) stops, ends or hangs no job: it runs to its end,
// into a whole results file, with its own status, the program alone and
// under the launcher. What standard error cannot take is dropped within a
// few seconds of the end.
TEST_F(RunTest, StandardErrorThatTakesNothingHoldsUpNoRun) {
  // A pipe of its own each time, held open and filled to the brim (a
  // process a job leaves behind may hold the last one a while).
  const std::string fifo = quoted((scratch.path() / "unread").string());
  const std::string full = "rm -f " + fifo + " && mkfifo " + fifo + " && exec 3<>" + fifo +
                           " && { dd if=/dev/zero bs=4096 count=1024 oflag=nonblock 2>/dev/null "
                           ">&3 || true; } && ";
  const struct {
    const char* name;
    std::string before;
    std::string errors;
  } cases[] = {
      {"full", "", "2>/dev/full"},
      {"closed", "", "2>&-"},
      {"unread", full, "2>" + fifo + " 3>&-"},
  };
  const std::string launcher = quoted(QUELVARIC_LAUNCHER) + " -n 3 ";
  for (const auto& c : cases) {
    for (const bool launched : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (launched ? " under the launcher" : " alone"));
      fs::remove_all(work);
      fs::create_directory(work);
      const std::string command =
          "cd " + quoted(work.string()) + " && " + c.before +
          "QUELVARIC_PROGRESS_INTERVAL=0.1 QUELVARIC_PROGRESS_LINES=process timeout 120 " +
          (launched ? launcher : "") + quoted(QUELVARIC_SMALL_PROGRAM) + " </dev/null >/dev/null " +
          c.errors;
      const auto start = std::chrono::steady_clock::now();
      const int status = std::system(("/bin/sh -c " + quoted(command)).c_str());
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_LT(seconds, 30);
      const std::vector<std::string> results = resultsFilesIn(work);
      ASSERT_EQ(results.size(), 1u);
      std::string last;
      for (const std::string& line : splitLines(readFile(work / results[0]))) {
        if (!line.empty()) last = line;
      }
      EXPECT_EQ(last.rfind(launched ? "Among all nodes, the average high reading"
                                    : "Conventionally, it was: ",
                           0),
                0u)
          << last;
    }
  }
}

// What a terminal shows of bytes written to it: a carriage return goes back
// to the line's start, ESC [ K clears from there to its end, and a line
// feed ends the line.
std::vector<std::string> shownOnTerminal(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes[i] == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
    } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
      line.resize(column);
      i += 2;
    } else {
      if (column < line.size())
        line[column] = bytes[i];
      else
        line.push_back(bytes[i]);
      ++column;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// On a terminal the progress lines take one line, updated in place below
// the others, and are gone at the end: what stays is the console's lines.
TEST_F(RunTest, OnATerminalProgressIsOneLineUpdatedInPlace) {
  const fs::path typescript = scratch.path() / "terminal";
  const std::string command =
      "cd " + quoted(work.string()) + " && timeout 120 script -q -e -c " +
      quoted(quoted(QUELVARIC_LAUNCHER) + " -n 2 " + quoted(QUELVARIC_SMALL_PROGRAM)) +
      " /dev/null </dev/null >" + quoted(typescript.string());
  const int status = std::system(("/bin/sh -c " + quoted(command)).c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(typescript);
  const std::string bytes = readFile(typescript);
  for (const char* measurement : {"stream handling", "descriptor handling", "character write",
                                  "character read", "block read", "block write"}) {
    EXPECT_NE(
        bytes.find("quelvaric: progress: rank 0 @ " + hostName() + ": " + measurement + " done: "),
        std::string::npos)
        << measurement << "'s end was said on the terminal:\n"
        << bytes;
  }
  const std::vector<std::string> shown = shownOnTerminal(bytes);
  std::string screen;
  for (const std::string& line : shown) screen += line + "\n";
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  expectLines(screen, expectedRun({hostName(), hostName()}, (work / results[0]).string()).console);
}

// Another user who watches the temporary folder plants a symbolic link, the
// moment the launcher's folder appears, under every name beside it that a
// launcher might open, and a file with a forged note: root's launcher must
// follow none of them, and its status must stay the job's.
TEST_F(RunTest, TheLauncherFollowsNothingAnotherUserPlants) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as the user nobody";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "needs the user nobody";
  fs::permissions(scratch.path(),
                  fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const fs::path temporary = scratch.path() / "tmp";
  fs::create_directory(temporary);
  fs::permissions(temporary, fs::perms::all | fs::perms::sticky_bit);
  const fs::path target = scratch.path() / "target";
  writeFile(target, "root's own\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);

  const pid_t planter = fork();
  ASSERT_GE(planter, 0);
  struct Ended {
    pid_t pid;
    ~Ended() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  };
  if (planter == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(1);
    const int watch = inotify_init();
    inotify_add_watch(watch, temporary.c_str(), IN_CREATE);
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t length = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.rfind("quelvaric-launcher-", 0) == 0 && name.find('.') == std::string::npos) {
          const std::string beside = (temporary / name).string();
          (void)!symlink(target.c_str(), (beside + ".errors").c_str());
          (void)!symlink(target.c_str(), (beside + ".status").c_str());
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  const Ended planting{planter};
  RunOptions options;
  options.prelude = "export TMPDIR=" + quoted(temporary.string()) + ";";
  const std::string job =
      "-n 1 sh -c " + quoted(
                          "echo 'quelvaric: note: MPI_Finalize has not returned 20 s after "
                          "the run ended; with the run'\\''s status 0.' >&2; exit 3");
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const RunResult run = runJob(work, job, options);
    // The job's own 3, or Hydra's 255 when it loses the race with a
    // process that ends at once; never the forged 0.
    EXPECT_NE(run.status, 0) << run.errors;
  }
  EXPECT_EQ(readFile(target), "root's own\n");
  for (const auto& entry : fs::directory_iterator(temporary)) {
    EXPECT_TRUE(fs::is_symlink(entry.path())) << "left behind: " << entry.path();
  }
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
