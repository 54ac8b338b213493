/*
 * Unit tests for the report side of a run: how values print, how results files are named, opened
 * and closed, what the banner and closing lines say, the limit on job size and the wording of
 * failed-measurement warnings. The results-file tests create and check files by bare name, so they
 * depend on the current folder being the one the test works in. openResultsFile starts at a given
 * moment and moves on one second per taken name. closeResultsFile then checks where the open file
 * is now, and printClosingLines turns that outcome into the line that locates it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <utility>

#include "format/results_format.h"
#include "passes/file_failures.h"
#include "report/report_channels.h"
#include "report/results_file.h"
#include "run/run_driver.h"
#include "test_support.h"

namespace quelvaric {
namespace {

using testing::CapturedChannels;
using testing::expectLines;

// Six significant digits are kept: 1234567.89 needs seven, so it turns to 1.23457e+06, and
// 106217.18 rounds to 106217. inMillions(25165824) is 25.165824, printed as 25.1658. inMegabytes
// gives exactly 24, since 25165824 is 24 times 1048576.
TEST(NumberFormat, SixSignificantDigitsInDefaultNotation) {
  const struct {
    double value;
    const char* printed;
  } cases[] = {
      {131072.0, "131072"},
      {106217.18, "106217"},
      {1234567.89, "1.23457e+06"},
      {0.000012, "1.2e-05"},
      {0.0001, "0.0001"},
      {12.0, "12"},
      {inMillions(25165824), "25.1658"},
      {inMegabytes(25165824), "24"},
  };
  for (const auto& c : cases) {
    std::ostringstream channel;
    // valueLine writes the prefix, the value and the suffix, then ends the line.
    valueLine(channel, "<", c.value, ">");
    EXPECT_EQ(channel.str(), std::string("<") + c.printed + ">\n") << "value " << c.value;
  }
}

TEST(ResultsFile, NameCarriesHostAndLocalTime) {
  std::tm time{};
  // tm_year counts from 1900 and tm_mon from zero, so month 9 appears as 10 in the name. Each
  // field is printed two digits wide, so second 7 becomes 07.
  time.tm_year = 2022 - 1900;
  time.tm_mon = 9;
  time.tm_mday = 27;
  time.tm_hour = 13;
  time.tm_min = 45;
  time.tm_sec = 7;
  EXPECT_EQ(resultsFileName("node07", time),
            "results_drives_windows_clusters @ node07 @ local date 2022.10.27 time 13.45.07.txt");
}

TEST(ResultsFile, PathJoinsDirectoryAndNameAsBuilt) {
  // The parts are joined with a slash as given, not normalized: the root gives a doubled slash,
  // and an empty directory stands for the current one.
  EXPECT_EQ(resultsPathFor("/home/u/run", "r.txt"), "/home/u/run/r.txt");
  EXPECT_EQ(resultsPathFor("/", "r.txt"), "//r.txt");
  EXPECT_EQ(resultsPathFor("", "r.txt"), "./r.txt");
}

namespace fs = std::filesystem;

// A moment whose local time is known here: TZ is that of the test process.
std::time_t localMoment(int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = 2022 - 1900;
  time.tm_mon = 9;
  time.tm_mday = 27;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  // With -1, mktime works out daylight saving itself, so the local fields come back as set in
  // whatever zone the test runs.
  time.tm_isdst = -1;
  return std::mktime(&time);
}

std::string nameAt(int second) {
  // This is the name that openResultsFile tries for second `second` past 13:45 on host node07.
  return resultsFileName("node07", platform::localTime(localMoment(13, 45, second)));
}

// Whatever stands under a results file's name stays as it is: the run takes
// the name of the next second that is free.
TEST(ResultsFile, IsCreatedUnderTheFirstFreeNameAndNeverOverAnything) {
  testing::TempFolder folder;
  testing::TempFolder outside;
  testing::writeFile(outside.path() / "precious", "keep me");
  // Seconds 7 to 10 are taken by a regular file, a symlink, a FIFO and a directory. A run starting
  // at second 7 must pass over all four and land on second 11.
  testing::writeFile(nameAt(7), "an earlier run's results");
  // The link points outside the folder, so the check on "precious" shows nothing was written
  // through the link.
  fs::create_symlink(outside.path() / "precious", nameAt(8));
  ASSERT_EQ(mkfifo(nameAt(9).c_str(), 0600), 0);
  fs::create_directory(nameAt(10));

  FileWriteStream out;
  const OpenedResultsFile opened = openResultsFile(out, "node07", localMoment(13, 45, 7));
  EXPECT_TRUE(opened.status.ok()) << opened.status.message();
  EXPECT_EQ(opened.name, nameAt(11));
  EXPECT_TRUE(out.is_open());
  out << "line\n";
  out.close();
  EXPECT_EQ(testing::readFile(nameAt(11)), "line\n");
  // Every taken name is left exactly as it was, kind and content alike.
  EXPECT_EQ(testing::readFile(nameAt(7)), "an earlier run's results");
  EXPECT_EQ(testing::readFile(outside.path() / "precious"), "keep me");
  EXPECT_TRUE(fs::is_symlink(nameAt(8)));
  EXPECT_TRUE(fs::is_fifo(nameAt(9)));
}

TEST(ResultsFile, NoFreeNameOrNoFolderIsAnError) {
  {
    testing::TempFolder folder;
    // Once all kResultsNameSeconds names from second 0 are written, no name is left free, so
    // opening fails with EEXIST.
    for (int second = 0; second < kResultsNameSeconds; ++second) {
      testing::writeFile(
          resultsFileName("node07", platform::localTime(localMoment(13, 45, 0) + second)), "taken");
    }
    FileWriteStream out;
    const OpenedResultsFile opened = openResultsFile(out, "node07", localMoment(13, 45, 0));
    EXPECT_EQ(opened.status.error(), EEXIST);
    EXPECT_EQ(opened.name, nameAt(0)) << "the message names the first name tried";
    EXPECT_FALSE(out.is_open());
    // A failed open creates nothing: the folder holds only the names written here.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()),
              kResultsNameSeconds);
    // The expected text gives the span as 60 seconds and names the first name tried.
    EXPECT_EQ(resultsNamesTakenText(opened.name),
              "quelvaric: no results file can be created: the names of the 60 seconds from \"" +
                  nameAt(0) +
                  "\" on are all taken in this folder. Move older results files away, or start "
                  "the run in another folder.");
  }
  testing::RemovedFolder removed;
  FileWriteStream out;
  // Here the folder no longer exists, so the first create fails with ENOENT and opening stops
  // there instead of trying every later name.
  const OpenedResultsFile opened = openResultsFile(out, "node07", localMoment(13, 45, 0));
  EXPECT_EQ(opened.status.error(), ENOENT) << "tried once, not under every name";
  EXPECT_EQ(opened.name, nameAt(0));
}

// The closing line says where the results file is at the end of the run:
// still under its path, deleted, or moved (found again through the file
// the run holds open).
TEST(ResultsFile, ClosingLineSaysWhereTheFileIsNow) {
  // Each case changes the folder or the file after it is opened. The expected line marks the paths
  // as {folder} and {file}, which the loop fills in before comparing.
  const struct {
    const char* name;
    void (*change)(const fs::path& folder, const std::string& file);
    const char* line;
  } cases[] = {
      {"in place", [](const fs::path&, const std::string&) {},
       "Results have been saved in a file and you can find it at: {folder}/{file}"},
      {"deleted", [](const fs::path& folder, const std::string&) { fs::remove_all(folder); },
       "The results file {folder}/{file} was deleted during the run; the figures of this run are "
       "complete only on the console."},
      {"folder renamed",
       [](const fs::path& folder, const std::string&) {
         fs::rename(folder, folder.string() + "2");
       },
       "The results file is no longer at {folder}/{file}: it was moved during the run and is now "
       "at {folder}2/{file}."},
      {"folder replaced by a link to an empty folder",
       [](const fs::path& folder, const std::string&) {
         fs::rename(folder, folder.string() + ".old");
         fs::create_directory(folder.string() + ".empty");
         // The old path now leads through the link to a folder without the file. The file itself,
         // still held open, is found under .old.
         fs::create_symlink(folder.string() + ".empty", folder);
       },
       "The results file is no longer at {folder}/{file}: it was moved during the run and is now "
       "at {folder}.old/{file}."},
      {"file replaced by another",
       [](const fs::path& folder, const std::string& file) {
         fs::rename(folder / file, folder / "kept.txt");
         testing::writeFile(folder / file, "another");
       },
       "The results file is no longer at {folder}/{file}: it was moved during the run and is now "
       "at {folder}/kept.txt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder scratch;
    const fs::path folder = scratch.path() / "work";
    fs::create_directory(folder);
    // The file is created by bare name, so the current folder must be the work folder when it is
    // opened.
    fs::current_path(folder);
    FileWriteStream out;
    const OpenedResultsFile opened = openResultsFile(out, "node07", localMoment(13, 45, 7));
    ASSERT_TRUE(opened.status.ok()) << opened.status.message();
    out << "line\n";
    c.change(folder, opened.name);
    fs::current_path(scratch.path());

    // The outcome counts as saved only when the path still leads to the file the run holds open.
    const ResultsOutcome outcome = closeResultsFile(out, {}, (folder / opened.name).string());
    EXPECT_EQ(outcome.saved(), std::string(c.name) == "in place");
    std::ostringstream console;
    printClosingLines(console, (folder / opened.name).string(), outcome);
    std::string line = c.line;
    for (const auto& [mark, text] :
         {std::pair<std::string, std::string>{"{folder}", folder}, {"{file}", opened.name}}) {
      for (auto at = line.find(mark); at != std::string::npos; at = line.find(mark)) {
        line.replace(at, mark.size(), text);
      }
    }
    // After two blank lines, the third printed line is the one that tells where the file is.
    EXPECT_EQ(testing::splitLines(console.str()).at(2), line);
  }
}

TEST(Banner, DiffersBetweenConsoleAndResultsFile) {
  // Both a one-process and a three-process job are checked. The Thread(s) line follows the world
  // size in both channels.
  for (int worldSize : {1, 3}) {
    CapturedChannels captured;
    printBanner(captured.channels, worldSize);
    const std::string threads = "Thread(s): " + std::to_string(worldSize);
    expectLines(captured.console.str(),
                {"", "Torlane :: Quelvaric for Windows Clusters on x86 64bit system 2022.10.27.",
                 "Free software under the MIT License, provided as is, without warranty.",
                 "Report problems and questions on the Quelvaric project's issue tracker.", "", "",
                 "", threads, ""});
    // The results file gets a shorter banner, without the notice lines or the extra blank lines
    // the console has.
    expectLines(captured.results.str(),
                {"Torlane :: Quelvaric Lite for Windows Clusters on x86 64bit system 2022.10.27.",
                 "", threads, ""});
    EXPECT_EQ(captured.warnings.str(), "");
  }
}

TEST(ClosingSequence, PrintsPathAndDoesNotWaitAtEndOfInput) {
  std::ostringstream console;
  // Given no outcome, the closing lines take the saved form.
  printClosingLines(console, "/data/run/r.txt");
  expectLines(console.str(),
              {"", "", "Results have been saved in a file and you can find it at: /data/run/r.txt",
               "", "", "Press Enter to Exit."});

  std::istringstream atEnd("");
  // On empty input, waitForEnter returns at end of input instead of blocking.
  waitForEnter(atEnd);
  EXPECT_TRUE(atEnd.eof());

  std::istringstream typed("\nrest");
  waitForEnter(typed);
  EXPECT_EQ(typed.tellg(), 1) << "exactly one character is taken";
}

TEST(WorldSize, JobsAboveTheTableCapacityAreRefused) {
  // An empty string means the size is accepted. 4096 is the largest size that passes, and anything
  // larger gets a message naming both numbers.
  EXPECT_EQ(worldSizeProblem(1), "");
  EXPECT_EQ(worldSizeProblem(4096), "");
  EXPECT_EQ(worldSizeProblem(4097),
            "quelvaric: this job has 4097 processes, but at most 4096 are supported.");
}

TEST(Warnings, NameMeasurementFileReasonAndCounts) {
  FileFailures failures;
  // errno is set before each note because note takes the reason from it. firstError keeps EACCES,
  // which prints as "Permission denied", and describe(2) counts each failed kind against 2 tries.
  errno = EACCES;
  failures.note(failures.creates);
  errno = ENOENT;
  failures.note(failures.deletes);
  std::ostringstream warnings;
  warnFailedMeasurement(warnings, "Lower file-handling test", "data64-windows-single.tmp",
                        failures.firstError, failures.describe(2));
  EXPECT_EQ(warnings.str(),
            "quelvaric: warning: Lower file-handling test: data64-windows-single.tmp: Permission "
            "denied (1 of 2 creates failed, 1 of 2 deletes failed); its figures do not describe "
            "completed file operations\n");
}

}  // namespace
}  // namespace quelvaric
