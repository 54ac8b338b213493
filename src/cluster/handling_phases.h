#pragma once

#include <ostream>

#include "core/run_context.h"
#include "core/single_node_rates.h"
#include "core/workload.h"
#include "format/results_format.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// Worker side of the stream and descriptor handling phases: the file-handling
// iterations on the worker's own data file, each phase ending with its report.
void workerHandlingPhases(const RunContext& context, const Workload& workload, RankTables& tables,
                          std::ostream& warnings);

// Coordinator side: headings, one block per worker, totals, improvements
// over the single-node rates and averages per worker.
void coordinatorHandlingPhases(const RunContext& context, RankTables& tables,
                               const ReportChannels& channels, const SingleNodeRates& rates);

}  // namespace quelvaric
