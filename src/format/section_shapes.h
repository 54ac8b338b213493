#pragma once

#include "core/measurement.h"

namespace quelvaric {

// The shape of a section of the results file: the blank lines between its
// parts, which the coordinator writes by and quelvaric-report reads by.
// (The console's sections are the same, but for one blank line more before
// a handling phase's average.)

// A cluster section after its heading and the workers' lines: the totals
// and improvements, then the averages.
struct ClusterSectionBlanks {
  int beforeTotals;     // after the last worker's lines
  int beforeAverages;   // after the last improvement line
  int betweenAverages;  // of the writing and the reading pass
  int after;            // closing the section
};

// A handling phase: total, improvement, two blank lines, average, one.
constexpr ClusterSectionBlanks kHandlingSectionBlanks{0, 2, 0, 1};
constexpr int kConsoleHandlingExtraBlanks = 1;

// How the sections of the character passes and of the block passes differ:
// the blank lines after the single-node figures, and the cluster summary.
struct ThroughputSummaryForm {
  int singleNodeBlankLinesAfter;
  ClusterSectionBlanks blanks;
  const char* averageWritingLabel;
  const char* averageWritingUnit;
  const char* averageReadingLabel;
};

constexpr ThroughputSummaryForm kLowSpeedsSummary{
    1,
    {2, 2, 1, 1},
    "Among all nodes, the average low writing process per thread was: ",
    " MB/sec.",
    "Among all nodes, the average low reading process per thread was: "};
constexpr ThroughputSummaryForm kHighSpeedsSummary{
    2,
    {1, 2, 1, 0},
    "Among all nodes, the average high writing process per thread was: ",
    "  MB/sec.",
    "Among all nodes, the average high reading process per thread was: "};

// The form of the section of what a throughput measurement counts.
constexpr const ThroughputSummaryForm& throughputForm(Counted counted) {
  return counted == Counted::Characters ? kLowSpeedsSummary : kHighSpeedsSummary;
}

// Both average reading lines end in two blanks before the unit.
constexpr char kAverageReadingUnit[] = "  MB/sec.";

}  // namespace quelvaric
