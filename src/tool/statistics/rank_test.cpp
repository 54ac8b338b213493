#include "tool/statistics/rank_test.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

namespace quelvaric::tool {
namespace {

constexpr double kNormalQuantile = 1.959963984540054;  // of 1 - kSignificance / 2

// Ranks are doubled so that the midranks of ties stay whole numbers.
std::vector<int> doubledMidranks(const std::vector<double>& pooled) {
  std::vector<std::size_t> order(pooled.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](auto x, auto y) { return pooled[x] < pooled[y]; });
  std::vector<int> ranks(pooled.size());
  for (std::size_t first = 0; first < order.size();) {
    std::size_t end = first + 1;
    while (end < order.size() && pooled[order[end]] == pooled[order[first]]) ++end;
    // Positions first + 1 .. end share their mean, doubled: first + 1 + end.
    for (std::size_t i = first; i < end; ++i) ranks[order[i]] = static_cast<int>(first + 1 + end);
    first = end;
  }
  return ranks;
}

// ways[s]: how many ways there are to pick `picked` of the ranks so that
// their sum is s.
std::vector<double> rankSumWays(const std::vector<int>& ranks, std::size_t picked) {
  const int largestSum = std::accumulate(ranks.begin(), ranks.end(), 0);
  std::vector<std::vector<double>> ways(picked + 1, std::vector<double>(largestSum + 1, 0.0));
  ways[0][0] = 1;
  int reached = 0;
  for (int rank : ranks) {
    reached += rank;
    for (std::size_t j = picked; j >= 1; --j) {
      for (int s = reached; s >= rank; --s) ways[j][s] += ways[j - 1][s - rank];
    }
  }
  return ways[picked];
}

double exactP(const std::vector<int>& ranks, std::size_t m, int observed) {
  const std::vector<double> ways = rankSumWays(ranks, m);
  const double all = std::accumulate(ways.begin(), ways.end(), 0.0);
  double atMost = 0;
  double atLeast = 0;
  for (int s = 0; s < static_cast<int>(ways.size()); ++s) {
    if (s <= observed) atMost += ways[s];
    if (s >= observed) atLeast += ways[s];
  }
  return std::min(1.0, 2 * std::min(atMost, atLeast) / all);
}

// The normal approximation with the tie correction and a continuity
// correction of one half.
double normalP(const std::vector<int>& ranks, std::size_t n, std::size_t m, int observed) {
  const double pairs = double(n) * double(m);
  const double total = double(n + m);
  const double u = observed / 2.0 - double(m) * double(m + 1) / 2;
  std::vector<int> sorted = ranks;
  std::sort(sorted.begin(), sorted.end());
  double ties = 0;
  for (std::size_t first = 0; first < sorted.size();) {
    std::size_t end = first;
    while (end < sorted.size() && sorted[end] == sorted[first]) ++end;
    const double t = double(end - first);
    ties += t * t * t - t;
    first = end;
  }
  const double variance = pairs / 12 * ((total + 1) - ties / (total * (total - 1)));
  if (variance <= 0) return 1;
  const double z = std::max(0.0, std::fabs(u - pairs / 2) - 0.5) / std::sqrt(variance);
  return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

// The largest count c of pairs with b above a such that, without ties,
// P(U <= c) stays within half the significance level; -1 when not even
// U = 0 does. size is the test's two-sided size at c: 2 P(U <= c).
long criticalCount(std::size_t n, std::size_t m, double& size) {
  const std::size_t total = n + m;
  size = kSignificance;
  if (total > kLargestExactTest) {
    const double pairs = double(n) * double(m);
    const double deviation = std::sqrt(pairs * double(total + 1) / 12);
    return static_cast<long>(std::floor(pairs / 2 - kNormalQuantile * deviation));
  }
  std::vector<int> ranks(total);
  for (std::size_t i = 0; i < total; ++i) ranks[i] = static_cast<int>(2 * (i + 1));
  const std::vector<double> ways = rankSumWays(ranks, m);
  const double all = std::accumulate(ways.begin(), ways.end(), 0.0);
  const int smallestSum = static_cast<int>(m * (m + 1));  // doubled
  double cumulative = 0;
  long critical = -1;
  size = 0;
  for (int s = smallestSum; s < static_cast<int>(ways.size()); s += 2) {
    cumulative += ways[s];
    if (cumulative / all > kSignificance / 2) break;
    critical = (s - smallestSum) / 2;
    size = 2 * cumulative / all;
  }
  return critical;
}

// The differences y - x of every y in ys and x in xs (both sorted), in
// order, without making them all: n * m of them would be 25 million for
// two sets of 5,000 runs. Each is computed as the same subtraction of the
// same two doubles wherever it is taken, so the one selected is one of
// them, exactly.
class PairwiseDifferences {
 public:
  PairwiseDifferences(std::vector<double> xs, std::vector<double> ys)
      : xs_(std::move(xs)), ys_(std::move(ys)) {
    std::sort(xs_.begin(), xs_.end());
    std::sort(ys_.begin(), ys_.end());
  }
  std::size_t size() const { return xs_.size() * ys_.size(); }

  // The k-th smallest difference, counted from 0: the smallest double t
  // with more than k differences at most t, found by halving the doubles
  // between the smallest and the largest difference in their order.
  double select(std::size_t k) const {
    std::uint64_t low = orderOf(ys_.front() - xs_.back());
    std::uint64_t high = orderOf(ys_.back() - xs_.front());
    while (low < high) {
      const std::uint64_t middle = low + (high - low) / 2;
      if (countAtMost(valueOf(middle)) > k) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return valueOf(low);
  }

 private:
  // How many differences are at most t: for each x in ascending order the
  // ys with y - x <= t form a prefix that only grows.
  std::size_t countAtMost(double t) const {
    std::size_t count = 0;
    std::size_t prefix = 0;
    for (const double x : xs_) {
      while (prefix < ys_.size() && ys_[prefix] - x <= t) ++prefix;
      count += prefix;
    }
    return count;
  }

  // Doubles (no NaN) mapped to integers in the same order, and back.
  static std::uint64_t orderOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & kSign) != 0 ? ~bits : bits | kSign;
  }
  static double valueOf(std::uint64_t order) {
    const std::uint64_t bits = (order & kSign) != 0 ? order & ~kSign : ~order;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  static constexpr std::uint64_t kSign = std::uint64_t{1} << 63;

  std::vector<double> xs_;
  std::vector<double> ys_;
};

std::vector<double> logarithms(const std::vector<double>& values) {
  std::vector<double> logs;
  logs.reserve(values.size());
  for (double value : values) logs.push_back(std::log(value));
  return logs;
}

void estimateRatio(const std::vector<double>& a, const std::vector<double>& b, long critical,
                   RankTest& test) {
  const auto positive = [](double value) { return value > 0; };
  if (!std::all_of(a.begin(), a.end(), positive) || !std::all_of(b.begin(), b.end(), positive)) {
    return;
  }
  const PairwiseDifferences differences(logarithms(a), logarithms(b));
  const std::size_t count = differences.size();
  const double median =
      count % 2 == 1 ? differences.select(count / 2)
                     : (differences.select(count / 2 - 1) + differences.select(count / 2)) / 2;
  test.estimate = std::exp(median);
  if (critical < 0) return;
  const std::size_t k = static_cast<std::size_t>(critical);
  test.low = std::exp(differences.select(k));
  test.high = std::exp(differences.select(count - 1 - k));
}

}  // namespace

RankTest rankTest(const std::vector<double>& a, const std::vector<double>& b) {
  RankTest test;
  if (a.empty() || b.empty()) {
    test.tooFew = true;
    return test;
  }
  std::vector<double> pooled = a;
  pooled.insert(pooled.end(), b.begin(), b.end());
  const std::vector<int> ranks = doubledMidranks(pooled);
  const int observed = std::accumulate(ranks.begin() + long(a.size()), ranks.end(), 0);
  test.p = pooled.size() <= kLargestExactTest ? exactP(ranks, b.size(), observed)
                                              : normalP(ranks, a.size(), b.size(), observed);
  const long critical = criticalCount(a.size(), b.size(), test.attainableSize);
  test.tooFew = critical < 0;
  estimateRatio(a, b, critical, test);
  return test;
}

}  // namespace quelvaric::tool
