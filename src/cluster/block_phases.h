#pragma once

#include "core/run_context.h"
#include "core/single_node_rates.h"
#include "format/results_format.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// Worker side of the block read and write phases: the worker's data file read into
// one block of its length, then the block written to the worker's copy
// file, each as a whole request and then m = length / (rank + 1) bytes from
// offset m; each phase ends with its report. The streams and the block stay
// as they are until the process ends.
void workerBlockPhases(const RunContext& context, RankTables& tables, std::ostream& warnings);

void coordinatorBlockPhases(const RunContext& context, RankTables& tables,
                            const ReportChannels& channels, const SingleNodeRates& rates);

}  // namespace quelvaric
