#pragma once

#include "core/measurement.h"

namespace quelvaric {

// How the sections of the character passes and of the block passes differ:
// the blank lines after the single-node figures, and the cluster summary.
struct ThroughputSummaryForm {
  int singleNodeBlankLinesAfter;
  int blankLinesBefore;
  const char* averageWritingLabel;
  const char* averageWritingUnit;
  const char* averageReadingLabel;
  bool blankLineAfter;
};

constexpr ThroughputSummaryForm kLowSpeedsSummary{
    1,
    2,
    "Among all nodes, the average low writing process per thread was: ",
    " MB/sec.",
    "Among all nodes, the average low reading process per thread was: ",
    true};
constexpr ThroughputSummaryForm kHighSpeedsSummary{
    2,
    1,
    "Among all nodes, the average high writing process per thread was: ",
    "  MB/sec.",
    "Among all nodes, the average high reading process per thread was: ",
    false};

// The form of the section of what a throughput measurement counts.
constexpr const ThroughputSummaryForm& throughputForm(Counted counted) {
  return counted == Counted::Characters ? kLowSpeedsSummary : kHighSpeedsSummary;
}

// Both average reading lines end in two blanks before the unit.
constexpr char kAverageReadingUnit[] = "  MB/sec.";

}  // namespace quelvaric
