/*
 * Runs a worker's two block phases through runWorkerPhase. The read fills the rank's block buffer
 * from its data file and stores the length it read in rankByteCount; the write then writes that
 * many bytes from the same buffer to the copy file, so the read must come first. Each phase passes
 * its planned amount from blockBytesMoved before the stretch, and its moved amount from bytesMoved
 * after it.
 */
#include "cluster/block_phases.h"

#include "cluster/rank_files.h"

namespace quelvaric {
namespace {

// Both passes move the whole file and then m = size / (rank + 1) bytes.
std::int64_t bytesMoved(const WorkerSite& site) {
  const int rank = site.rank();
  return blockBytesMoved(site.tables.rankByteCount[rank], rank + 1);
}

}  // namespace

void workerBlockRead(const WorkerSite& site) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  FileReadStream& in = tables.blockReadIn[rank];
  // Taken before runWorkerPhase, from the character write stream, which is still open; its written
  // length sets the planned bytes.
  ReadFileCheck check = checkBeforeRead(tables.rankDataName, tables.characterWriteOut[rank]);
  OpenOutcome open{};
  ProgressCount& moved = site.progress.done();
  runWorkerPhase(
      site,
      {Measurement::BlockRead, tables.rankDataName,
       blockBytesMoved(check.writtenLength(), rank + 1)},
      [&] {
        open = openForPass(in, tables.rankDataName);
        tables.rankByteCount[rank] =
            readBlockPasses(in, tables.blockBuffer[rank], rank + 1, check, moved);
      },
      [&] { return bytesMoved(site); },
      [&](std::ostream& failed, const char* phaseName) {
        warnIfReadPassFailed(failed, phaseName, tables.rankDataName, open, in, check);
      });
}

void workerBlockWrite(const WorkerSite& site) {
  RankTables& tables = site.tables;
  const int rank = site.rank();
  FileWriteStream& out = tables.blockWriteOut[rank];
  // Stored by workerBlockRead, so that phase must already have run on this rank. Example: 1000
  // bytes at rank 3 give m = 1000 / 4 = 250, written from offset 250.
  const std::int64_t size = tables.rankByteCount[rank];
  buildRankCopyName(tables.rankCopyName, rank, site.context.fileHostName());
  OpenOutcome open{};
  ProgressCount& moved = site.progress.done();
  runWorkerPhase(
      site, {Measurement::BlockWrite, tables.rankCopyName, blockBytesMoved(size, rank + 1)},
      [&] {
        // Built anew inside the stretch, as the cluster phases always have:
        // their figures include it, and results files are compared across
        // versions.
        buildRankCopyName(tables.rankCopyName, rank, site.context.fileHostName());
        open = openForPass(out, tables.rankCopyName);
        writeBlockPasses(out, tables.blockBuffer[rank].get(), size, size / (rank + 1), moved);
      },
      [&] { return bytesMoved(site); },
      [&](std::ostream& failed, const char* phaseName) {
        warnIfPassFailed(failed, phaseName, tables.rankCopyName, open, out);
        warnIfNothingWritten(failed, phaseName, tables.rankCopyName, open, size);
      });
}

}  // namespace quelvaric
