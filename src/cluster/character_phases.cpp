/*
 * Runs a worker's character write and read phases through runWorkerPhase. The write builds the
 * rank's data-file name into the shared rankDataName and leaves its stream open. The read, which
 * must follow, opens that same name and checks it against the write stream. Both store n =
 * characterCount / (rank + 1) in rankByteCount, and charactersMoved adds n to the full count for
 * the amount reported.
 */
#include "cluster/character_phases.h"

#include "cluster/rank_files.h"

namespace quelvaric {
namespace {

// Both passes count a full first run and then n characters.
std::int64_t charactersMoved(const WorkerSite& site) {
  // Example: characterCount 1000 at rank 1 gives n = 500, so 1500 characters.
  return site.workload.characterCount + site.tables.rankByteCount[site.rank()];
}

}  // namespace

void workerCharacterWrite(const WorkerSite& site) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  const std::int64_t count = site.workload.characterCount;
  tables.ownRanks[rank] = rank;
  FileWriteStream& out = tables.characterWriteOut[rank];
  buildRankDataName(tables.rankDataName, rank, site.context.fileHostName());
  OpenOutcome open{};
  ProgressCount& moved = site.progress.done();
  runWorkerPhase(
      site, {Measurement::CharacterWrite, tables.rankDataName, count + count / (rank + 1)},
      [&] {
        // Built anew inside the stretch, as the cluster phases always have:
        // their figures include it, and results files are compared across
        // versions.
        buildRankDataName(tables.rankDataName, rank, site.context.fileHostName());
        open = openForPass(out, tables.rankDataName);
        tables.rankByteCount[rank] = count / (rank + 1);
        writeCharacterPasses(out, count, tables.rankByteCount[rank], moved);
      },
      [&] { return charactersMoved(site); },
      [&](std::ostream& failed, const char* phaseName) {
        warnIfPassFailed(failed, phaseName, tables.rankDataName, open, out);
      });
}

void workerCharacterRead(const WorkerSite& site) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  const std::int64_t count = site.workload.characterCount;
  FileReadStream& in = tables.characterReadIn[rank];
  // The write stream is still open from workerCharacterWrite. The check's written length takes the
  // place of the full count in the planned amount.
  ReadFileCheck check = checkBeforeRead(tables.rankDataName, tables.characterWriteOut[rank]);
  OpenOutcome open{};
  ProgressCount& moved = site.progress.done();
  runWorkerPhase(
      site,
      {Measurement::CharacterRead, tables.rankDataName, check.writtenLength() + count / (rank + 1)},
      [&] {
        open = openForPass(in, tables.rankDataName);
        tables.rankByteCount[rank] = count / (rank + 1);
        readCharacterPasses(in, open.opened, site.console, tables.rankByteCount[rank], check,
                            moved);
        // Closed inside the stretch, so the close counts in the phase's figure. The block read
        // later opens its own stream on the same file.
        in.close();
      },
      [&] { return charactersMoved(site); },
      // A successful close leaves the flags the passes set.
      [&](std::ostream& failed, const char* phaseName) {
        warnIfReadPassFailed(failed, phaseName, tables.rankDataName, open, in, check);
      });
}

}  // namespace quelvaric
