/*
 * Runs the program under the launcher through `/bin/sh`, keeps its console, standard error and
 * status in a sibling ".out" folder, and builds the lines a whole run must print so that a
 * finished folder can be checked. `runJob` assembles one shell command from `RunOptions`, with
 * `quoted` keeping every path and argument a single shell word. After the job it reads the kept
 * files back, splits off the time stamps, and hands progress lines to `separateProgressLines`.
 * `expectedRun` fills an `ExpectedRun` in the order the program prints, adding the workers' phases
 * only when there is more than one host. `expectCompleteRun` and `expectDataFiles` then compare
 * the folder against it, keyed on the one name that `kResultsName` matches.
 */
#include "run_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace quelvaric::testing {

namespace fs = std::filesystem;

// Each embedded quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
// 'it'\''s'; an empty text gives ''.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

static std::string launcher() {
  return quoted(QUELVARIC_LAUNCHER);
}

RunResult runJob(const fs::path& folder, const std::string& arguments, const RunOptions& options) {
  // For a folder /x/work the outputs go to /x/work.out, so listing the folder afterwards shows
  // only the run's own files; a later run with the same folder overwrites them.
  const fs::path out = folder.parent_path() / (folder.filename().string() + ".out");
  fs::create_directories(out);
  // The user switch sits right before the launcher, so `timeout` and `env` run as the current
  // user.
  const std::string asUser = options.user.empty() ? "" : "runuser -u " + options.user + " -- ";
  const std::string errors = quoted((out / "errors").string());
  // The prelude is pasted in as it stands, so it must end in ";" or "&" to stay a command of its
  // own; `timeout` bounds the whole launcher at 600 s.
  std::string job =
      options.prelude + " timeout 600 " +
      (options.progressInterval.empty()
           ? ""
           : "env QUELVARIC_PROGRESS_INTERVAL=" + quoted(options.progressInterval) + " ") +
      (options.environment.empty() ? "" : "env " + options.environment + " ") + asUser +
      launcher() + " " + arguments + " " + options.input;
  const std::string console = " >" + quoted((out / "console").string());
  // Stamped, standard error goes through a pipe, and the job's status
  // through a file.
  const std::string status = quoted((out / "status").string());
  // With `2>&1` before `>console`, standard error goes into the pipe and standard output into the
  // console file. A pipeline's status is its last command's, so the job's `$?` is saved to a file
  // and raised again by `(exit $status)`.
  job = options.stampErrors ? "{ " + job + " 2>&1" + console + "; echo $? >" + status + "; } | " +
                                  quoted(QUELVARIC_STAMP_LINES) + " >" + errors +
                                  "; read status <" + status + "; (exit $status)"
                            : job + console + " 2>" + errors;
  // A failed `cd` ends with status 1 before the job starts; with an epilogue, the job's status is
  // saved first and is what the command exits with.
  const std::string command =
      "cd " + quoted(folder.string()) + " || exit 1; " + job +
      (options.epilogue.empty() ? "" : "; status=$?; " + options.epilogue + "; exit $status");
  RunResult result;
  const int exit = std::system(("/bin/sh -c " + quoted(command)).c_str());
  // A shell ended by a signal gives -1; otherwise it is the shell's exit code, which is the job's.
  result.status = WIFEXITED(exit) ? WEXITSTATUS(exit) : -1;
  result.console = readFile(out / "console");
  result.errors = readFile(out / "errors");
  if (options.stampErrors) {
    std::string unstamped;
    // Each stamped line reads "<seconds> <text>": the number before the first space becomes `at`,
    // and the rest is both the stamped text and the unstamped error line.
    for (const std::string& line : splitLines(result.errors)) {
      const std::size_t blank = line.find(' ');
      result.stamped.push_back({std::stod(line.substr(0, blank)), line.substr(blank + 1)});
      unstamped += line.substr(blank + 1) + "\n";
    }
    result.errors = unstamped;
  }
  separateProgressLines(result);
  return result;
}

// Lines that start with the progress prefix move to `progress`; every other line is kept with its
// newline, so empty errors stay "".
void separateProgressLines(RunResult& result) {
  std::string errors;
  for (const std::string& line : splitLines(result.errors)) {
    if (line.rfind("quelvaric: progress: ", 0) == 0) {
      result.progress.push_back(line);
    } else {
      errors += line + "\n";
    }
  }
  result.errors = errors;
}

std::string hostName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps a terminating zero even when the name is cut.
  gethostname(name, sizeof name - 1);
  return name;
}

bool canUseHostNamespaces() {
  // Both root and a working `unshare -u` are required; a failing probe prints nothing.
  return geteuid() == 0 && std::system("unshare -u true 2>/dev/null") == 0;
}

std::string smallProgramOnHost(const std::string& host) {
  return "-n 1 unshare -u " + quoted(QUELVARIC_WITH_HOST_NAME) + " " + quoted(host) + " " +
         quoted(QUELVARIC_SMALL_PROGRAM);
}

std::string longestHostName() {
  // Linux allows 64 characters. Debian's MPICH loads UCX, whose start-up
  // copies the host name into 64 bytes with its NUL and aborts on a name of
  // 64 characters before main.
  const std::size_t length = std::string(QUELVARIC_MPI_FAMILY) == "mpich" ? 63 : 64;
  // Filler 'l's then "-end": for 64, sixty 'l's and "-end".
  return std::string(length - 4, 'l') + "-end";
}

// The single-node section in print order. The console prints the second heading as "Hihger" while
// the results file has "Higher".
static void addSingleNodeSuite(ExpectedRun& run) {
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
    // The results line has two spaces before the number.
    run.consoleAndResults("The system could process {N} Files/sec.",
                          "The system could process  {N} Files/sec.");
    run.blanks(1, 1);
  }
  for (const char* heading :
       {"Low writing and reading speeds:", "High writing and reading speeds:"}) {
    const bool low = std::string(heading).rfind("Low", 0) == 0;
    run.both(heading);
    run.blanks(1, 1);
    // The low section writes before it reads and the high section reads first; only the console
    // units differ in their last character.
    for (const char* unit : {low ? " Secs. to Write." : " Secs. to Read:",
                             low ? " Secs. to Read:" : " Secs. to Write."}) {
      run.both(std::string("The system spent: {N}") + unit);
      run.both("It was: {N} Millions Accesses/sec.");
      run.both("Conventionally, it was: {N} MB/sec.");
    }
    // The low section ends with one blank line and the high section with two, in both channels.
    run.blanks(low ? 1 : 2, low ? 1 : 2);
  }
}

static void addHandlingPhases(ExpectedRun& run, const std::vector<std::string>& hosts) {
  run.both("Multi-Thread Enabled:");
  for (const char* heading :
       {"Power of Handling Files -- Lower", "Power of Handling Files -- Higher"}) {
    run.both(heading);
    run.blanks(1, 1);
    // Ranks 1 onward report, one pair per worker; rank 0's host is not listed.
    for (std::size_t k = 1; k < hosts.size(); ++k) {
      const std::string prefix = "Thread:" + std::to_string(k) + " @" + hosts[k];
      run.console.push_back(prefix + " The system spent: {N} Secs.");
      run.console.push_back(prefix + " The system could process {N} Files/sec.");
      // Results lines join the prefix to the text with no space, where the console has one.
      run.results.push_back(prefix + "The system spent: {N} Secs.");
      run.results.push_back(prefix + "The system could process {N} Files/sec.");
    }
    run.both("Overall, The system could process: {N} Files/sec.");
    run.both("Multi-Thread Improvements: {N} times.");
    // Three blank lines on the console and two in the results file.
    run.blanks(3, 2);
    run.both("Among all nodes, the average process per thread was: {N} Files/sec.");
    run.blanks(1, 1);
  }
}

static void addThroughputPhases(ExpectedRun& run, const std::vector<std::string>& hosts, bool low) {
  run.both("Multi-Thread Enabled:");
  run.both(low ? "Low writing and reading speeds:" : "High writing and reading speeds:");
  run.blanks(1, 1);
  // Here both units end in "." for read and for write, unlike the single-node suite's "Read:".
  for (const char* unit : {low ? " Secs. to Write." : " Secs. to Read.",
                           low ? " Secs. to Read." : " Secs. to Write."}) {
    for (std::size_t k = 1; k < hosts.size(); ++k) {
      const std::string prefix = "Thread:" + std::to_string(k) + " @" + hosts[k];
      run.both(prefix + " The system spent: {N}" + unit);
      // "Access" on the console, "Accesses" in the results file.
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

// "{*}" lines match any text. With one host only the single-node suite follows the header, so
// "Thread(s): 1" and no worker phases.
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
  // The closing lines, including the results path, appear only on the console.
  run.console.insert(
      run.console.end(),
      {"", "", "Results have been saved in a file and you can find it at: " + resultsPath, "", "",
       "Press Enter to Exit."});
  return run;
}

// Group 1 captures rank 0's host name; the date and time take fixed digit counts.
const std::regex kResultsName(
    R"(results_drives_windows_clusters @ (.*) @ local date \d{4}\.\d\d\.\d\d time \d\d\.\d\d\.\d\d\.txt)");

// Names come in directory order, unsorted.
std::vector<std::string> resultsFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, kResultsName)) names.push_back(name);
  }
  return names;
}

static std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// With three hosts there are two single-node files, two files each for ranks 1 and 2, the results
// file and its context: eight names.
void expectDataFiles(const fs::path& folder, const std::vector<std::string>& hosts,
                     std::size_t length) {
  std::vector<std::string> expected = {"data64-windows-single", "data64-windows-single.tmp"};
  for (std::size_t k = 1; k < hosts.size(); ++k) {
    const std::string name = "data64-windows-" + std::to_string(k) + " @" + hosts[k];
    expected.push_back(name);
    expected.push_back(name + ".tmp");
  }
  const std::vector<std::string> results = resultsFilesIn(folder);
  // `ASSERT_EQ` returns from this function, so no file check runs unless exactly one results file
  // exists.
  ASSERT_EQ(results.size(), 1u);
  expected.push_back(results[0]);
  // The run's context, named after its results file and naming it.
  const std::string context = results[0].substr(0, results[0].size() - 4) + ".context.json";
  expected.push_back(context);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(folder), expected);
  // The context is already in the expected list, so a missing one fails the listing; its contents
  // are checked only when it exists.
  if (fs::exists(folder / context)) {
    const std::string record = readFile(folder / context);
    EXPECT_NE(record.find("\"results_file\": \"" + results[0] + "\""), std::string::npos);
    EXPECT_NE(record.find("\"processes\": " + std::to_string(hosts.size()) + ","),
              std::string::npos);
  }
  // Every data and copy file must be exactly `length` bytes of 0x0B.
  for (const std::string& name : expected) {
    if (name == results[0] || name == context) continue;
    const std::string content = readFile(folder / name);
    EXPECT_EQ(content.size(), length) << name;
    EXPECT_TRUE(std::all_of(content.begin(), content.end(), [](char c) { return c == '\x0B'; }))
        << name << " holds a byte other than 0x0B";
  }
}

// The program's warnings; a sanitizer build adds a note of its own when an
// allocation is refused, and Open MPI a block between lines of dashes when
// the run ends with a status other than 0.
std::vector<std::string> warningsIn(const std::string& errors) {
  std::vector<std::string> warnings;
  bool inLauncherBlock = false;
  for (const std::string& line : splitLines(errors)) {
    if (line.find("AddressSanitizer failed to allocate") != std::string::npos) continue;
    // A line of ten or more dashes opens or closes a launcher block, and lines inside one are
    // skipped.
    if (line.size() >= 10 && line.find_first_not_of('-') == std::string::npos) {
      inLauncherBlock = !inLauncherBlock;
      continue;
    }
    if (inLauncherBlock) continue;
    // Any other line must be a program warning, and is still returned when it is not.
    EXPECT_EQ(line.rfind("quelvaric: warning: ", 0), 0u) << line;
    warnings.push_back(line);
  }
  return warnings;
}

void expectCompleteRun(const fs::path& folder, const RunResult& run,
                       const std::vector<std::string>& hosts) {
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::vector<std::string> results = resultsFilesIn(folder);
  ASSERT_EQ(results.size(), 1u) << "exactly one results file";
  std::smatch match;
  ASSERT_TRUE(std::regex_match(results[0], match, kResultsName));
  // Rank 0's host must be the one named in the results file.
  EXPECT_EQ(match[1].str(), hosts[0]);
  // The expected closing line names the results file by its full path inside the folder.
  const ExpectedRun expected = expectedRun(hosts, (folder / results[0]).string());
  expectLines(run.console, expected.console);
  expectLines(readFile(folder / results[0]), expected.results);
}
}  // namespace quelvaric::testing
