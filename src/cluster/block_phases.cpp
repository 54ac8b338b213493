#include "cluster/block_phases.h"

#include <sstream>

#include "cluster/phase_report.h"
#include "cluster/rank_files.h"
#include "cluster/throughput_report.h"
#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

// Both passes move the whole file and then m = size / (rank + 1) bytes.
std::int64_t bytesMoved(const RankTables& tables, int rank) {
  return blockBytesMoved(tables.rankByteCount[rank], rank + 1);
}

void workerBlockRead(const RunContext& context, RankTables& tables, std::ostream& warnings) {
  const int rank = context.rank;
  FileReadStream& in = tables.blockReadIn[rank];
  ReadFileCheck check = checkBeforeRead(tables.rankDataName, tables.characterWriteOut[rank]);
  OpenOutcome open{};
  const TimedStretch stretch = measure(warnings, tables.rankDataName, [&] {
    open = openForPass(in, tables.rankDataName);
    tables.rankByteCount[rank] = readBlockPasses(in, tables.blockBuffer[rank], rank + 1, check);
  });
  recordPhaseTimes(tables.times(Measurement::BlockRead), rank, stretch.start, stretch.end,
                   bytesMoved(tables, rank));
  std::ostringstream failed;
  warnIfReadPassFailed(failed, workerPhaseName(Measurement::BlockRead), tables.rankDataName, open,
                       in, check);
  sendPhaseResult(context, tables, Measurement::BlockRead, failed.str(), warnings);
}

void workerBlockWrite(const RunContext& context, RankTables& tables, std::ostream& warnings) {
  const int rank = context.rank;
  FileWriteStream& out = tables.blockWriteOut[rank];
  const std::int64_t size = tables.rankByteCount[rank];
  buildRankCopyName(tables.rankCopyName, rank, context.fileHostName());
  OpenOutcome open{};
  const TimedStretch stretch = measure(warnings, tables.rankCopyName, [&] {
    // Built anew inside the stretch, as the cluster phases always have: their
    // figures include it, and results files are compared across versions.
    buildRankCopyName(tables.rankCopyName, rank, context.fileHostName());
    open = openForPass(out, tables.rankCopyName);
    writeBlockPasses(out, tables.blockBuffer[rank].get(), size, size / (rank + 1));
  });
  recordPhaseTimes(tables.times(Measurement::BlockWrite), rank, stretch.start, stretch.end,
                   bytesMoved(tables, rank));
  std::ostringstream failed;
  warnIfPassFailed(failed, workerPhaseName(Measurement::BlockWrite), tables.rankCopyName, open,
                   out);
  warnIfNothingWritten(failed, workerPhaseName(Measurement::BlockWrite), tables.rankCopyName, open,
                       size);
  sendPhaseResult(context, tables, Measurement::BlockWrite, failed.str(), warnings);
}

}  // namespace

void workerBlockPhases(const RunContext& context, RankTables& tables, std::ostream& warnings) {
  workerBlockRead(context, tables, warnings);
  workerBlockWrite(context, tables, warnings);
}

void coordinatorBlockPhases(const RunContext& context, RankTables& tables,
                            const ReportChannels& channels, const SingleNodeRates& rates) {
  coordinatorThroughputPhases(context, tables, channels, kHighSpeedsHeading, Measurement::BlockRead,
                              Measurement::BlockWrite, Measurement::BlockWrite, rates.blockWrite,
                              rates.blockRead, kHighSpeedsSummary);
}

}  // namespace quelvaric
