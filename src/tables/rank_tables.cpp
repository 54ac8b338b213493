#include "tables/rank_tables.h"

namespace quelvaric {

std::unique_ptr<RankTables> createRankTables() {
  // Value-initialisation zeroes every number and pointer before the streams
  // and strings are constructed.
  return std::make_unique<RankTables>();
}

}  // namespace quelvaric
