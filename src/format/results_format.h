#pragma once

// The fixed texts of the console and of the results file, shared by the
// program, which prints them, and quelvaric-report, which reads by them.

#include "format/throughput_forms.h"

namespace quelvaric {

// The first line of the banner. The results file's says "Lite"; the
// console's does not: existing results files carry the difference.
constexpr char kConsoleTitle[] =
    "Torlane :: Quelvaric for Windows Clusters on x86 64bit system 2022.10.27.";
constexpr char kResultsTitle[] =
    "Torlane :: Quelvaric Lite for Windows Clusters on x86 64bit system 2022.10.27.";
// Followed by the job's number of processes.
constexpr char kProcessesLabel[] = "Thread(s): ";

// Headings of the single-node tests and of the cluster phases. The
// descriptor test's heading reads "Hihger" on the console (see the banner
// and the handling units); these are the results file's.
constexpr char kLowerHandlingHeading[] = "Power of Handling Files -- Lower";
constexpr char kHigherHandlingHeading[] = "Power of Handling Files -- Higher";
constexpr char kLowSpeedsHeading[] = "Low writing and reading speeds:";
constexpr char kHighSpeedsHeading[] = "High writing and reading speeds:";

// The unit scales of "Millions ... Accesses/sec." and "MB/sec." lines.
constexpr double kMillion = 1000000.0;
constexpr double kMebibyte = 1048576.0;

inline double inMillions(double value) {
  return value / kMillion;
}

inline double inMegabytes(double value) {
  return value / kMebibyte;
}

}  // namespace quelvaric
