// A comparison's verdicts: a pair's threshold, a set's rank test, the
// control over all of a comparison's tests, and what they add up to.
#include "tool/statistics/comparison.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// The same words in both tests: a rate is faster or slower; a ratio (an
// improvement, an efficiency) is higher or lower.
const char* changeWords(const ComparedRow& row, bool higher) {
  if (row.ratioFigure) return higher ? "higher" : "lower";
  return higher ? "faster" : "slower";
}

Verdict judgePair(const ComparedRow& row, const Side& a, const Side& b, double threshold) {
  Verdict verdict;
  verdict.estimate = ratioOf(a.median, b.median);
  if (!row.markable || row.includesFailure() || std::isnan(verdict.estimate)) return verdict;
  const double change = std::fabs(verdict.estimate - 1);
  verdict.change = Change::None;
  if (change > threshold && change > row.withinSpread) {
    const bool higher = b.median > a.median;
    verdict.change = higher ? Change::Faster : Change::Slower;
    verdict.words = changeWords(row, higher);
  }
  return verdict;
}

// "p 0.029", and "p < 1e-16" where the double's own precision ends.
std::string pText(double p) {
  if (p < 1e-16) return "p < 1e-16";
  char text[32];
  std::snprintf(text, sizeof text, "p %.2g", p);
  return text;
}

std::string ratioWords(const RankTest& test) {
  char text[96];
  std::snprintf(text, sizeof text, "B/A %.3f (95%% CI %.3f to %.3f), ", test.estimate, test.low,
                test.high);
  return text + pText(test.p);
}

std::string setsWords(const ComparedRow& row, const RankTest& test) {
  char text[64];
  if (test.tooFew) {
    return "too few runs to tell" + (std::isnan(test.estimate) ? "" : ", " + pText(test.p));
  }
  if (std::isnan(test.estimate)) return "no ratio to a figure of 0, " + pText(test.p);
  if (test.low > 1 || test.high < 1) {
    const bool higher = test.low > 1;
    const double change = std::fabs(test.estimate - 1) * 100;
    std::snprintf(text, sizeof text, "%s by %.0f%%: ", changeWords(row, higher), change);
    return text + ratioWords(test);
  }
  return "no change shown: " + ratioWords(test);
}

Verdict judgeSets(const ComparedRow& row, const Side& a, const Side& b) {
  Verdict verdict;
  if (!row.markable) return verdict;
  if (a.values.empty() || b.values.empty()) {
    const bool failed = a.failed > 0 || b.failed > 0;
    if (failed) verdict.words = "no verdict: every run of a side failed here";
    return verdict;
  }
  const RankTest test = rankTest(a.values, b.values);
  verdict.test = test;
  verdict.estimate = test.estimate;
  verdict.words = setsWords(row, test);
  if (test.tooFew) {
    verdict.change = Change::TooFewRuns;
  } else if (test.low > 1 || test.high < 1) {
    verdict.change = test.low > 1 ? Change::Faster : Change::Slower;
  } else {
    verdict.change = std::isnan(test.estimate) ? Change::NotCompared : Change::None;
  }
  return verdict;
}

// Benjamini-Hochberg over every verdict that has a p-value: the adjusted p
// of the i-th smallest of n is the least p(j) n / j over j >= i. A change
// stands when its adjusted p is below kSignificance, which keeps the
// expected share of false changes among those that stand at 5 %.
void controlFalseDiscoveries(std::vector<Verdict>& verdicts) {
  std::vector<Verdict*> tested;
  for (Verdict& verdict : verdicts) {
    if (verdict.test && !verdict.test->tooFew && !std::isnan(verdict.test->p)) {
      tested.push_back(&verdict);
    }
  }
  std::stable_sort(tested.begin(), tested.end(),
                   [](const Verdict* x, const Verdict* y) { return x->test->p < y->test->p; });
  const double n = static_cast<double>(tested.size());
  double least = 1;
  for (std::size_t i = tested.size(); i-- > 0;) {
    least = std::min(least, tested[i]->test->p * n / static_cast<double>(i + 1));
    tested[i]->adjustedP = least;
  }
  for (Verdict& verdict : verdicts) {
    verdict.decided = verdict.change;
    if (verdict.test && verdict.significant() && !(verdict.adjustedP <= kSignificance)) {
      verdict.decided = Change::None;
    }
  }
}

}  // namespace

const char* changeKey(Change change) {
  switch (change) {
    case Change::Slower:
      return "slower";
    case Change::Faster:
      return "faster";
    case Change::None:
      return "none";
    case Change::TooFewRuns:
      return "too_few_runs";
    case Change::NotCompared:
      return "not_compared";
  }
  return "";
}

namespace {

ChangeSummary summaryOf(const std::vector<Verdict>& verdicts, bool pair) {
  ChangeSummary summary;
  double bySize = 0;
  for (const Verdict& verdict : verdicts) {
    if (verdict.change == Change::NotCompared) continue;
    ++summary.compared;
    if (verdict.test && !verdict.test->tooFew) {
      ++summary.tested;
      bySize += verdict.test->attainableSize;
    }
    summary.slower += verdict.change == Change::Slower;
    summary.faster += verdict.change == Change::Faster;
    summary.slowerDecided += verdict.decided == Change::Slower;
    summary.fasterDecided += verdict.decided == Change::Faster;
  }
  if (!pair) summary.expectedByChance = bySize;
  return summary;
}

}  // namespace

const char* Comparison::testName() const {
  return pair() ? "threshold and within-run spread"
                : "Mann-Whitney U, two-sided; Hodges-Lehmann estimate of B/A with 95% interval";
}

Comparison compareRuns(const Runs& a, const Runs& b, double threshold) {
  Runs all = a;
  all.insert(all.end(), b.begin(), b.end());
  const HostLabels hosts = hostLabelsOf(all, kComparedHostWidth);
  Comparison comparison{a, b, threshold, comparedRows(a, b, hosts), hosts, {}, {}, {}, {}};
  // A pair shows its two values as printed, failed or not, as it has no
  // others; sets leave out the runs whose value includes a failed
  // measurement.
  const bool pair = comparison.pair();
  for (const ComparedRow& row : comparison.rows) {
    comparison.sidesA.push_back(pair ? sideOf(row.a) : sideOf(row.a, row.failedA));
    comparison.sidesB.push_back(pair ? sideOf(row.b) : sideOf(row.b, row.failedB));
    const Side& sideA = comparison.sidesA.back();
    const Side& sideB = comparison.sidesB.back();
    comparison.verdicts.push_back(pair ? judgePair(row, sideA, sideB, threshold)
                                       : judgeSets(row, sideA, sideB));
  }
  controlFalseDiscoveries(comparison.verdicts);
  comparison.changes = summaryOf(comparison.verdicts, comparison.pair());
  return comparison;
}

}  // namespace quelvaric::tool
