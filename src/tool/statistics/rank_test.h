#pragma once

// Whether two sets of runs differ: the Mann–Whitney rank test and the
// Hodges–Lehmann estimate of how much, with its confidence interval. Rates
// change by factors, so the estimate is of the ratio B/A, made on the
// logarithms of the figures.

#include <cstddef>
#include <limits>
#include <vector>

namespace quelvaric::tool {

constexpr double kSignificance = 0.05;  // two-sided; the interval is 95%

struct RankTest {
  // The two-sided p-value: how often sets of these sizes drawn from one
  // and the same distribution order themselves at least this unevenly.
  // Exact (ties included) up to kLargestExactTest figures in all.
  double p = 1;
  // The median of every ratio b / a, and the 95% interval of the ratio;
  // NaN when a figure is not positive or when there is no interval.
  double estimate = std::numeric_limits<double>::quiet_NaN();
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = std::numeric_limits<double>::quiet_NaN();
  // No outcome of sets of these sizes reaches kSignificance.
  bool tooFew = false;
  // How often the test calls a change when nothing changed: kSignificance
  // where the normal approximation holds; the exact test of few runs can
  // reach only the sizes its few orderings give (4 against 4: 2/70, about
  // 2.9 %), and 0 when tooFew.
  double attainableSize = kSignificance;
};

constexpr std::size_t kLargestExactTest = 80;

RankTest rankTest(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace quelvaric::tool
