#include "tables/rank_tables.h"

namespace quelvaric {

std::unique_ptr<RankTables> createRankTables() {
  // Value-initialisation zeroes every number and pointer before the streams
  // and strings are constructed.
  return std::make_unique<RankTables>();
}

void recordPhaseTimes(PhaseTimes& times, int rank, double start, double end, std::int64_t count) {
  times.elapsed[rank] = end - start;
  times.rate[rank] = static_cast<double>(count) / times.elapsed[rank];
}

}  // namespace quelvaric
