#include <gtest/gtest.h>

#include <sstream>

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
    valueLine(channel, "<", c.value, ">");
    EXPECT_EQ(channel.str(), std::string("<") + c.printed + ">\n") << "value " << c.value;
  }
}

TEST(ResultsFile, NameCarriesHostAndLocalTime) {
  std::tm time{};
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
  EXPECT_EQ(resultsPathFor("/home/u/run", "r.txt"), "/home/u/run/r.txt");
  EXPECT_EQ(resultsPathFor("/", "r.txt"), "//r.txt");
  EXPECT_EQ(resultsPathFor("", "r.txt"), "./r.txt");
}

TEST(Banner, DiffersBetweenConsoleAndResultsFile) {
  for (int worldSize : {1, 3}) {
    CapturedChannels captured;
    printBanner(captured.channels, worldSize);
    const std::string threads = "Thread(s): " + std::to_string(worldSize);
    expectLines(captured.console.str(),
                {"", "Torlane :: Quelvaric for Windows Clusters on x86 64bit system 2022.10.27.",
                 "Free software under the MIT License, provided as is, without warranty.",
                 "Report problems and questions on the Quelvaric project's issue tracker.", "", "",
                 "", threads, ""});
    expectLines(captured.results.str(),
                {"Torlane :: Quelvaric Lite for Windows Clusters on x86 64bit system 2022.10.27.",
                 "", threads, ""});
    EXPECT_EQ(captured.warnings.str(), "");
  }
}

TEST(ClosingSequence, PrintsPathAndDoesNotWaitAtEndOfInput) {
  std::ostringstream console;
  printClosingLines(console, "/data/run/r.txt");
  expectLines(console.str(),
              {"", "", "Results have been saved in a file and you can find it at: /data/run/r.txt",
               "", "", "Press Enter to Exit."});

  std::istringstream atEnd("");
  waitForEnter(atEnd);
  EXPECT_TRUE(atEnd.eof());

  std::istringstream typed("\nrest");
  waitForEnter(typed);
  EXPECT_EQ(typed.tellg(), 1) << "exactly one character is taken";
}

TEST(WorldSize, JobsAboveTheTableCapacityAreRefused) {
  EXPECT_EQ(worldSizeProblem(1), "");
  EXPECT_EQ(worldSizeProblem(4096), "");
  EXPECT_EQ(worldSizeProblem(4097),
            "quelvaric: this job has 4097 processes, but at most 4096 are supported.");
}

TEST(Warnings, NameMeasurementFileReasonAndCounts) {
  FileFailures failures;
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
