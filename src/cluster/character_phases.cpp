#include "cluster/character_phases.h"

#include <sstream>

#include "cluster/phase_report.h"
#include "cluster/rank_files.h"
#include "cluster/throughput_report.h"
#include "passes/timed_stretch.h"

namespace quelvaric {
namespace {

// Both passes count a full first run and then n characters.
std::int64_t charactersMoved(const Workload& workload, const RankTables& tables, int rank) {
  return workload.characterCount + tables.rankByteCount[rank];
}

// The stream stays open for writing until the process ends; the block
// phase reads the file while it is open.
void workerCharacterWrite(const RunContext& context, const Workload& workload, RankTables& tables,
                          std::ostream& warnings) {
  const int rank = context.rank;
  tables.ownRanks[rank] = rank;
  FileWriteStream& out = tables.characterWriteOut[rank];
  buildRankDataName(tables.rankDataName, rank, context.fileHostName());
  OpenOutcome open{};
  const TimedStretch stretch = measure(warnings, tables.rankDataName, [&] {
    // Built anew inside the stretch, as the cluster phases always have: their
    // figures include it, and results files are compared across versions.
    buildRankDataName(tables.rankDataName, rank, context.fileHostName());
    open = openForPass(out, tables.rankDataName);
    tables.rankByteCount[rank] = workload.characterCount / (rank + 1);
    writeCharacterPasses(out, workload.characterCount, tables.rankByteCount[rank]);
  });
  recordPhaseTimes(tables.times(Measurement::CharacterWrite), rank, stretch.start, stretch.end,
                   charactersMoved(workload, tables, rank));
  std::ostringstream failed;
  warnIfPassFailed(failed, workerPhaseName(Measurement::CharacterWrite), tables.rankDataName, open,
                   out);
  sendPhaseResult(context, tables, Measurement::CharacterWrite, failed.str(), warnings);
}

void workerCharacterRead(const RunContext& context, const Workload& workload, RankTables& tables,
                         std::ostream& console, std::ostream& warnings) {
  const int rank = context.rank;
  FileReadStream& in = tables.characterReadIn[rank];
  ReadFileCheck check = checkBeforeRead(tables.rankDataName, tables.characterWriteOut[rank]);
  OpenOutcome open{};
  const TimedStretch stretch = measure(warnings, tables.rankDataName, [&] {
    open = openForPass(in, tables.rankDataName);
    tables.rankByteCount[rank] = workload.characterCount / (rank + 1);
    readCharacterPasses(in, open.opened, console, tables.rankByteCount[rank], check);
    in.close();
  });
  recordPhaseTimes(tables.times(Measurement::CharacterRead), rank, stretch.start, stretch.end,
                   charactersMoved(workload, tables, rank));
  // A successful close leaves the flags the passes set.
  std::ostringstream failed;
  warnIfReadPassFailed(failed, workerPhaseName(Measurement::CharacterRead), tables.rankDataName,
                       open, in, check);
  sendPhaseResult(context, tables, Measurement::CharacterRead, failed.str(), warnings);
}

}  // namespace

void workerCharacterPhases(const RunContext& context, const Workload& workload, RankTables& tables,
                           std::ostream& console, std::ostream& warnings) {
  workerCharacterWrite(context, workload, tables, warnings);
  workerCharacterRead(context, workload, tables, console, warnings);
}

void coordinatorCharacterPhases(const RunContext& context, RankTables& tables,
                                const ReportChannels& channels, const SingleNodeRates& rates) {
  coordinatorThroughputPhases(context, tables, channels, kLowSpeedsHeading,
                              Measurement::CharacterWrite, Measurement::CharacterRead,
                              Measurement::CharacterWrite, rates.characterWrite,
                              rates.characterRead, kLowSpeedsSummary);
}

}  // namespace quelvaric
