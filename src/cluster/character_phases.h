#pragma once

#include <ostream>

#include "core/run_context.h"
#include "core/single_node_rates.h"
#include "core/workload.h"
#include "format/results_format.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// Worker side of the character write and read phases: the worker's data file written and
// read back one character at a time, a full pass and then
// n = characterCount / (rank + 1) characters from offset n; each phase ends
// with its report. Leaves the data file open for writing.
void workerCharacterPhases(const RunContext& context, const Workload& workload, RankTables& tables,
                           std::ostream& console, std::ostream& warnings);

void coordinatorCharacterPhases(const RunContext& context, RankTables& tables,
                                const ReportChannels& channels, const SingleNodeRates& rates);

}  // namespace quelvaric
