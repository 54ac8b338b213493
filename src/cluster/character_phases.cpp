#include "cluster/character_phases.h"

#include "cluster/phase_report.h"
#include "cluster/rank_files.h"
#include "cluster/throughput_report.h"
#include "passes/file_work.h"
#include "platform/clock.h"

namespace quelvaric {
namespace {

// Both passes count a full first run and then n characters.
std::int64_t charactersMoved(const Workload& workload, const RankTables& tables, int rank) {
  return workload.characterCount + tables.rankByteCount[rank];
}

// The stream stays open for writing until the process ends; the block
// phase reads the file while it is open.
void workerLowWrite(const RunContext& context, const Workload& workload, RankTables& tables,
                    std::ostream& warnings) {
  const int rank = context.rank;
  tables.ownRanks[rank] = rank;
  FileWriteStream& out = tables.lowWriteOut[rank];
  buildRankDataName(tables.rankDataName, rank, context.fileHostName);
  clearNameForMeasurement(warnings, tables.rankDataName);
  tables.times(ClusterPhase::LowWrite).start[rank] = wallSeconds();
  buildRankDataName(tables.rankDataName, rank, context.fileHostName);
  const OpenOutcome open = openForPass(out, tables.rankDataName);
  tables.rankByteCount[rank] = workload.characterCount / (rank + 1);
  writeCharacterPasses(out, workload.characterCount, tables.rankByteCount[rank]);
  finishPhaseTimes(tables.times(ClusterPhase::LowWrite), rank, wallSeconds(),
                   charactersMoved(workload, tables, rank));
  warnIfPassFailed(warnings, "LowWrite phase", tables.rankDataName, open, out);
  sendPhaseReport(context, tables, ClusterPhase::LowWrite);
}

void workerLowRead(const RunContext& context, const Workload& workload, RankTables& tables,
                   std::ostream& console, std::ostream& warnings) {
  const int rank = context.rank;
  FileReadStream& in = tables.lowReadIn[rank];
  clearNameForMeasurement(warnings, tables.rankDataName);
  tables.times(ClusterPhase::LowRead).start[rank] = wallSeconds();
  const OpenOutcome open = openForPass(in, tables.rankDataName);
  tables.rankByteCount[rank] = workload.characterCount / (rank + 1);
  readCharacterPasses(in, open.opened, console, tables.rankByteCount[rank]);
  in.close();
  finishPhaseTimes(tables.times(ClusterPhase::LowRead), rank, wallSeconds(),
                   charactersMoved(workload, tables, rank));
  // A successful close leaves the flags the passes set.
  warnIfPassFailed(warnings, "LowRead phase", tables.rankDataName, open, in);
  sendPhaseReport(context, tables, ClusterPhase::LowRead);
}

}  // namespace

void workerCharacterPhases(const RunContext& context, const Workload& workload, RankTables& tables,
                           std::ostream& console, std::ostream& warnings) {
  workerLowWrite(context, workload, tables, warnings);
  workerLowRead(context, workload, tables, console, warnings);
}

void coordinatorCharacterPhases(const RunContext& context, RankTables& tables,
                                const ReportChannels& channels, const SingleNodeRates& rates) {
  coordinatorThroughputPhases(context, tables, channels, kLowSpeedsHeading, ClusterPhase::LowWrite,
                              ClusterPhase::LowRead, ClusterPhase::LowWrite, rates.lowWrite,
                              rates.lowRead, kLowSpeedsSummary);
}

}  // namespace quelvaric
