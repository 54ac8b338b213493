#pragma once

namespace quelvaric {

// The largest job: every per-rank table has this many slots, and results
// files of larger jobs do not exist.
constexpr int kMaxRanks = 4096;

}  // namespace quelvaric
