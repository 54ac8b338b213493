#pragma once

#include <cstdint>

namespace quelvaric {

// The counts every measurement works through. The program always runs with
// kFixedWorkload; tests build small workloads so that they run in seconds.
// The formulas that turn counts into rates are the same for both.
struct Workload {
  std::int64_t handlingCount;         // iterations of each file-handling test
  std::int64_t characterCount;        // characters of a first character pass
  std::int64_t characterSecondCount;  // characters of the single-node second pass
};

constexpr std::int64_t kHandlingCount = 131072;
constexpr std::int64_t kCharacterCount = 16777216;
constexpr std::int64_t kCharacterSecondCount = 8388608;

constexpr Workload kFixedWorkload{kHandlingCount, kCharacterCount, kCharacterSecondCount};

}  // namespace quelvaric
