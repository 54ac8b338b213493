/*
 * Checks the state of freshly created rank tables: every rate is zero, every block buffer is null,
 * the sampled stream tables are closed, and the block-write inbox holds only empty worker names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "tables/rank_tables.h"

namespace quelvaric {
namespace {

TEST(RankTables, StartClearedWithClosedStreams) {
  const auto tables = createRankTables();
  for (Measurement phase : {Measurement::StreamHandling, Measurement::DescriptorHandling}) {
    // Only the two handling phases are sampled for their rates.
    const auto& rate = tables->times(phase).rate;
    EXPECT_TRUE(std::all_of(rate.begin(), rate.end(), [](double r) { return r == 0.0; }));
  }
  EXPECT_TRUE(std::all_of(tables->blockBuffer.begin(), tables->blockBuffer.end(),
                          [](const auto& block) { return block == nullptr; }));
  const auto closed = [](const auto& stream) { return !stream.is_open(); };
  EXPECT_TRUE(std::all_of(tables->handlingOut.begin(), tables->handlingOut.end(), closed));
  EXPECT_TRUE(std::all_of(tables->characterReadIn.begin(), tables->characterReadIn.end(), closed));
  EXPECT_TRUE(std::all_of(tables->blockWriteOut.begin(), tables->blockWriteOut.end(), closed));
  const auto& names = tables->inbox(Measurement::BlockWrite).workerName;
  EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const auto& n) { return n.empty(); }));
}

// Every per-rank table holds a slot for each rank of the largest job.
static_assert(std::tuple_size<decltype(RankTables::ownRanks)>::value == 4096);
// The inbox's rate table has the same 4096-slot size as the own-rank tables.
static_assert(std::tuple_size<decltype(PhaseInbox::rate)>::value == 4096);

}  // namespace
}  // namespace quelvaric
