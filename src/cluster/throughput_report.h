#pragma once

#include "core/run_context.h"
#include "format/throughput_forms.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// Heading, then one block per worker for firstPhase and one for
// secondPhase, then the summary with the write figures first.
void coordinatorThroughputPhases(const RunContext& context, RankTables& tables,
                                 const ReportChannels& channels, const char* heading,
                                 Measurement firstPhase, Measurement secondPhase,
                                 Measurement writePhase, double singleNodeWriteRate,
                                 double singleNodeReadRate, const ThroughputSummaryForm& form);

}  // namespace quelvaric
