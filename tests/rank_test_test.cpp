// The rank test of sets of runs, checked against SciPy as an independent
// implementation on sets with known answers.
#include "tool/statistics/rank_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace quelvaric::tool {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

struct Sets {
  std::string name;
  std::vector<double> a;
  std::vector<double> b;
};

// Reproducible figures around a centre, spread by a tenth.
std::vector<double> spreadAround(double centre, int count, unsigned seed) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    values.push_back(centre * (0.9 + 0.2 * ((seed >> 8) % 100000) / 100000.0));
  }
  return values;
}

std::vector<Sets> knownSets() {
  return {
      // Eight normal runs against four CPU-limited ones, one of them inside
      // the first set's range.
      {"slowdown with one outlier",
       {24735, 27012, 29950, 33410, 36874, 40120, 44388, 46905},
       {8592, 9653, 12809, 31079}},
      // An unchanged setup run in two blocks: apart, but by a few percent.
      {"two blocks of one setup", {100, 101, 102, 103}, {97, 98, 99, 100.5}},
      {"overlapping", {100, 110, 90, 105}, {104, 120, 95, 111}},
      {"three against three", {100, 101, 102}, {200, 201, 202}},
      {"two against five", {10, 11}, {12, 13, 14, 15, 16}},
      {"ties across the sets", {10, 10, 11, 12, 12}, {10, 12, 12, 13, 13, 13}},
      {"every figure the same", {5, 5, 5}, {5, 5, 5, 5}},
      {"forty against forty", spreadAround(1000, 40, 1), spreadAround(1030, 40, 2)},
      {"beyond the exact test", spreadAround(1000, 50, 3), spreadAround(1100, 45, 4)},
  };
}

nlohmann::json numberOrNull(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

TEST(RankTest, AgreesWithScipy) {
  nlohmann::json cases = nlohmann::json::array();
  for (const Sets& sets : knownSets()) {
    const RankTest test = rankTest(sets.a, sets.b);
    cases.push_back({{"name", sets.name},
                     {"a", sets.a},
                     {"b", sets.b},
                     {"p", test.p},
                     {"estimate", numberOrNull(test.estimate)},
                     {"low", numberOrNull(test.low)},
                     {"high", numberOrNull(test.high)},
                     {"too_few", test.tooFew}});
  }
  TempFolder folder;
  writeFile("cases.json", cases.dump());
  const std::string command =
      "/usr/bin/python3 " QUELVARIC_TESTS "/rank_test_oracle.py cases.json >oracle.txt 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << readFile("oracle.txt");
}

TEST(RankTest, TellsAClearSlowdownThatOneOutlierHides) {
  const Sets sets = knownSets()[0];
  const RankTest test = rankTest(sets.a, sets.b);
  EXPECT_LT(test.p, 0.05);
  EXPECT_LT(test.high, 1);
  EXPECT_NEAR(test.estimate, 0.32, 0.05);
}

TEST(RankTest, SaysWhenNoOutcomeOfTheSetSizesCouldTell) {
  EXPECT_TRUE(rankTest({1, 2, 3}, {4, 5, 6}).tooFew);                // 2 / 20 > 0.05
  EXPECT_TRUE(rankTest({1, 2, 3}, {4, 5, 6, 7}).tooFew);             // 2 / 35
  EXPECT_FALSE(rankTest({1, 2, 3, 4}, {5, 6, 7, 8}).tooFew);         // 2 / 70
  EXPECT_FALSE(rankTest({1, 2}, {3, 4, 5, 6, 7, 8, 9, 10}).tooFew);  // 2 / 45
  const RankTest zero = rankTest({0, 1, 2, 3}, {4, 5, 6, 7});
  EXPECT_TRUE(std::isnan(zero.estimate));  // no ratio to a rate of 0
  EXPECT_LT(zero.p, 0.05);
}

}  // namespace
}  // namespace quelvaric::tool
