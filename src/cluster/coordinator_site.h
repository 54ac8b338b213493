#pragma once

#include "core/run_context.h"
#include "core/single_node_rates.h"
#include "progress/progress.h"
#include "report/report_channels.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// What rank 0's side of the cluster phases works with: the job, the tables
// the results arrive in, the channels it prints on, its own single-node
// rates, and its progress lines while it waits for the workers.
struct CoordinatorSite {
  const RunContext& context;
  RankTables& tables;
  const ReportChannels& channels;
  const SingleNodeRates& rates;
  Progress& progress;
};

}  // namespace quelvaric
