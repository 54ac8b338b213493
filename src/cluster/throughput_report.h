#pragma once

#include "report/report_channels.h"
#include "run/run_context.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// How the summaries of the character phases and of the block phases differ.
struct ThroughputSummaryForm {
  int blankLinesBefore;
  const char* averageWritingLabel;
  const char* averageWritingUnit;
  const char* averageReadingLabel;
  bool blankLineAfter;
};

// Heading, then one block per worker for firstPhase and one for
// secondPhase, then the summary with the write figures first.
void coordinatorThroughputPhases(const RunContext& context, RankTables& tables,
                                 const ReportChannels& channels, const char* heading,
                                 ClusterPhase firstPhase, ClusterPhase secondPhase,
                                 ClusterPhase writePhase, double singleNodeWriteRate,
                                 double singleNodeReadRate, const ThroughputSummaryForm& form);

}  // namespace quelvaric
