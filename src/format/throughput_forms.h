#pragma once

namespace quelvaric {

// How the summaries of the character phases and of the block phases differ.
struct ThroughputSummaryForm {
  int blankLinesBefore;
  const char* averageWritingLabel;
  const char* averageWritingUnit;
  const char* averageReadingLabel;
  bool blankLineAfter;
};

constexpr ThroughputSummaryForm kLowSpeedsSummary{
    2, "Among all nodes, the average low writing process per thread was: ", " MB/sec.",
    "Among all nodes, the average low reading process per thread was: ", true};
constexpr ThroughputSummaryForm kHighSpeedsSummary{
    1, "Among all nodes, the average high writing process per thread was: ", "  MB/sec.",
    "Among all nodes, the average high reading process per thread was: ", false};

// Both average reading lines end in two blanks before the unit.
constexpr char kAverageReadingUnit[] = "  MB/sec.";

}  // namespace quelvaric
