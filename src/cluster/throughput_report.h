#pragma once

#include "core/measurement.h"
#include "core/run_context.h"
#include "core/single_node_rates.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// Coordinator side of a section of character or block phases: its heading,
// one block per worker for each phase in run order, then the totals and
// improvements with the writing phase first, and the averages per worker.
void reportThroughputSection(const RunContext& context, RankTables& tables,
                             const ReportChannels& channels, const SingleNodeRates& rates,
                             const MeasurementSection& section);

}  // namespace quelvaric
