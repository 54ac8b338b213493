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

std::string phaseLabel(Measurement m) {
  return std::string(traitsOf(m).title) + " (" + traitsOf(m).unit().shown + ")";
}

namespace {

class RowBuilder {
 public:
  RowBuilder(const Runs& a, const Runs& b, const HostLabels& hosts) : a_(a), b_(b), hosts_(hosts) {}

  std::vector<ComparedRow> build() {
    for (Measurement m : kMeasurements) singleNodeRow(m);
    const auto withWorkers = [](const Runs& runs) {
      return std::any_of(runs.begin(), runs.end(), [](auto* run) { return run->processes > 1; });
    };
    if (withWorkers(a_) || withWorkers(b_)) {
      for (Measurement m : kMeasurements) phaseRows(m);
    }
    return std::move(rows_);
  }

 private:
  template <typename Value>
  std::vector<double> valuesOf(const Runs& runs, const Value& value) {
    std::vector<double> values;
    for (const StudiedRun* run : runs) values.push_back(value(*run));
    return values;
  }

  ComparedRow& add(Measurement m, Scope scope, const std::string& statistic,
                   const std::string& label, const std::string& unit) {
    ComparedRow row;
    row.measurement = m;
    row.scope = scope;
    row.statistic = statistic;
    row.group = scope == Scope::SingleNode ? "Single node" : phaseLabel(m);
    row.label = label;
    row.unit = unit;
    rows_.push_back(std::move(row));
    return rows_.back();
  }

  void singleNodeRow(Measurement m) {
    ComparedRow& row = add(m, Scope::SingleNode, "rate", phaseLabel(m), traitsOf(m).unit().shown);
    const auto rate = [m](const StudiedRun& run) {
      return run.hasSingleNode(m) ? shownRate(m, *run.singleNode[index(m)]) : kUndefined;
    };
    row.a = valuesOf(a_, rate);
    row.b = valuesOf(b_, rate);
    const auto failed = [m](const Runs& runs) {
      std::vector<bool> flags;
      for (const StudiedRun* run : runs) flags.push_back(run->singleNodeFailed(m));
      return flags;
    };
    row.failedA = failed(a_);
    row.failedB = failed(b_);
    if (row.includesFailure()) row.note = "failed, see warnings";
  }

  void phaseRows(Measurement m) {
    const std::string unit = traitsOf(m).unit().shown;
    const double spread = withinSpread(m);
    for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
      const auto value = [m, &statistic](const StudiedRun& run) {
        const std::optional<PhaseStatistics>& statistics = run.phase(m);
        return statistics ? statistic.value(*statistics, m) : kUndefined;
      };
      ComparedRow& row =
          add(m, Scope::Workers, statistic.key, statistic.label, statistic.inPhaseUnit ? unit : "");
      row.phaseStatistic = &statistic;
      row.a = valuesOf(a_, value);
      row.b = valuesOf(b_, value);
      row.ratioFigure = statistic.ratioFigure;
      row.markable = statistic.compared;
      row.withinSpread = spread;
      row.failedA = failuresIn(a_, m, statistic);
      row.failedB = failuresIn(b_, m, statistic);
    }
    hostRows(m, spread);
    workerRows(m, spread);
  }

  // Per run: whether its value of the statistic takes in a failed
  // measurement.
  static std::vector<bool> failuresIn(const Runs& runs, Measurement m,
                                      const PhaseStatisticTraits& statistic) {
    std::vector<bool> failed;
    for (const StudiedRun* run : runs) {
      const std::optional<PhaseStatistics>& statistics = run->phase(m);
      failed.push_back(statistics && takesFailure(statistic, *run, *statistics, m));
    }
    return failed;
  }

  // The larger spread of the phase's workers within the two runs of a pair.
  double withinSpread(Measurement m) const {
    if (a_.size() != 1 || b_.size() != 1) return 0;
    double spread = 0;
    for (const StudiedRun* run : {a_[0], b_[0]}) {
      const std::optional<PhaseStatistics>& statistics = run->phase(m);
      if (statistics && std::isfinite(statistics->coefficientOfVariation)) {
        spread = std::max(spread, statistics->coefficientOfVariation);
      }
    }
    return spread;
  }

  // One value per run of either side, NaN where the run has none.
  struct Values {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<bool> failedA;
    std::vector<bool> failedB;
    std::vector<double>& of(bool inA) { return inA ? a : b; }
    std::vector<bool>& failedOf(bool inA) { return inA ? failedA : failedB; }
  };
  Values emptyValues() const {
    return {std::vector<double>(a_.size(), kUndefined), std::vector<double>(b_.size(), kUndefined),
            std::vector<bool>(a_.size(), false), std::vector<bool>(b_.size(), false)};
  }

  // Visits every run of both sides that holds the phase.
  template <typename Visit>
  void eachRun(Measurement m, const Visit& visit) const {
    for (bool inA : {true, false}) {
      const Runs& runs = inA ? a_ : b_;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i]->hasClusterPhase(m)) visit(*runs[i], inA, i);
      }
    }
  }

  static std::string onlyIn(const Values& values) {
    const auto none = [](const std::vector<double>& v) {
      return std::all_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
    };
    if (none(values.a) == none(values.b)) return "";
    return none(values.a) ? "only in B" : "only in A";
  }

  // Hosts are matched by name, wherever the ranks on them went. Each host's
  // mean leaves its failed workers out.
  void hostRows(Measurement m, double spread) {
    std::map<std::string, Values> means;
    std::map<std::string, std::set<std::set<int>>> rankSets;  // per host, as the runs placed them
    bool sharedHosts = false;                                 // some host runs several workers
    eachRun(m, [&](const StudiedRun& run, bool inA, std::size_t i) {
      const std::vector<HostStatistics>& hosts = run.hosts(m);
      sharedHosts = sharedHosts || hosts.size() < run.cluster[index(m)].workers.size();
      for (const HostStatistics& host : hosts) {
        Values& values = means.try_emplace(host.host, emptyValues()).first->second;
        values.of(inA)[i] = host.workers > 0 ? host.meanShown() : kUndefined;
      }
      std::map<std::string, std::set<int>> ranks;
      for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
        ranks[worker.host].insert(worker.rank);
      }
      for (const auto& [host, onHost] : ranks) rankSets[host].insert(onHost);
    });
    // A host whose ranks were not the same ones in every run.
    const bool ranksMoved = std::any_of(rankSets.begin(), rankSets.end(),
                                        [](const auto& entry) { return entry.second.size() > 1; });
    // One host: its mean is the run's average; a worker per host whose
    // ranks stayed: the workers' rows say it all.
    if (means.size() <= 1 || !(sharedHosts || ranksMoved)) return;
    for (auto& [host, values] : means) {
      ComparedRow& row =
          add(m, Scope::Host, "mean", "host " + hosts_(host) + " (mean)", traitsOf(m).unit().shown);
      row.host = host;
      row.note = onlyIn(values);
      row.a = std::move(values.a);
      row.b = std::move(values.b);
      row.withinSpread = spread;
    }
  }

  void workerRows(Measurement m, double spread) {
    std::map<WorkerKey, Values> matched;
    eachRun(m, [&](const StudiedRun& run, bool inA, std::size_t i) {
      for (const WorkerFigure& w : run.cluster[index(m)].workers) {
        Values& values = matched.try_emplace({w.rank, w.host}, emptyValues()).first->second;
        values.of(inA)[i] = shownRate(m, w.figure);
        values.failedOf(inA)[i] = w.failed();
      }
    });
    for (auto& [key, values] : matched) {
      ComparedRow& row = add(m, Scope::Rank, "rate",
                             "worker " + std::to_string(key.first) + " @ " + hosts_(key.second),
                             traitsOf(m).unit().shown);
      row.rank = key.first;
      row.host = key.second;
      row.note = onlyIn(values);
      row.a = std::move(values.a);
      row.b = std::move(values.b);
      row.failedA = std::move(values.failedA);
      row.failedB = std::move(values.failedB);
      row.withinSpread = spread;
      if (row.includesFailure()) row.note = "failed, see warnings";
    }
  }

  const Runs& a_;
  const Runs& b_;
  const HostLabels& hosts_;
  std::vector<ComparedRow> rows_;
};

}  // namespace

const char* scopeKey(Scope scope) {
  switch (scope) {
    case Scope::SingleNode:
      return "single_node";
    case Scope::Workers:
      return "workers";
    case Scope::Host:
      return "host";
    case Scope::Rank:
      return "rank";
  }
  return "";
}

Side sideOf(const std::vector<double>& all, const std::vector<bool>& failed) {
  Side side;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (std::isnan(all[i])) continue;
    if (i < failed.size() && failed[i]) {
      ++side.failed;
    } else {
      side.values.push_back(all[i]);
    }
  }
  if (side.values.empty()) return side;
  std::vector<double> sorted = side.values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  side.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  side.low = sorted.front();
  side.high = sorted.back();
  return side;
}

double ratioOf(double a, double b) {
  return a == b ? 1.0 : b / a;
}

bool ComparedRow::holdsNoValue() const {
  const auto none = [](const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isnan(x); });
  };
  return none(a) && none(b);
}

bool ComparedRow::includesFailure() const {
  const auto any = [](const std::vector<bool>& flags) {
    return std::find(flags.begin(), flags.end(), true) != flags.end();
  };
  return any(failedA) || any(failedB);
}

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

namespace {

std::set<int> jobSizes(const Runs& runs) {
  std::set<int> sizes;
  for (const ResultsRun* run : runs) sizes.insert(run->processes);
  return sizes;
}

std::string sizesText(const std::set<int>& sizes) {
  std::string text;
  for (int size : sizes) {
    if (!text.empty()) text += size == *sizes.rbegin() ? " and " : ", ";
    text += std::to_string(size);
  }
  return text + " processes";
}

std::vector<std::string> jobSizeWarnings(const Runs& a, const Runs& b) {
  std::vector<std::string> warnings;
  const std::set<int> sizesA = jobSizes(a);
  const std::set<int> sizesB = jobSizes(b);
  for (const auto& [name, sizes] : {std::pair{"A", &sizesA}, std::pair{"B", &sizesB}}) {
    if (sizes->size() > 1) {
      warnings.push_back(std::string("set ") + name + " holds runs of " + sizesText(*sizes) +
                         ": their totals and improvements grow with the job and are not alike");
    }
  }
  if (sizesA.size() == 1 && sizesB.size() == 1 && sizesA != sizesB) {
    warnings.push_back("A ran " + sizesText(sizesA) + ", B " + sizesText(sizesB) +
                       ": totals and improvements grow with the job; compare averages");
  }
  return warnings;
}

// The start times of a set's runs, sorted; none unless every run's file
// name tells it.
std::vector<std::string> startTimes(const Runs& runs) {
  std::vector<std::string> times;
  for (const ResultsRun* run : runs) {
    if (run->origin.started.empty()) return {};
    times.push_back(run->origin.started);
  }
  std::sort(times.begin(), times.end());
  return times;
}

// Sets of several runs where every run of one started before every run of
// the other: what drifts over time (a neighbour's load, a filling disk)
// reads as a change.
std::optional<std::string> orderWarning(const Runs& a, const Runs& b) {
  if (a.size() < 2 || b.size() < 2) return std::nullopt;
  const std::vector<std::string> timesA = startTimes(a);
  const std::vector<std::string> timesB = startTimes(b);
  if (timesA.empty() || timesB.empty()) return std::nullopt;
  const char* first = nullptr;
  if (timesA.back() < timesB.front()) first = "A";
  if (timesB.back() < timesA.front()) first = "B";
  if (first == nullptr) return std::nullopt;
  return std::string("every run of set ") + first + " started before every run of set " +
         (first[0] == 'A' ? "B" : "A") +
         ": a drift over time reads as a change; interleave the runs of A and B "
         "(A, B, A, B, ...)";
}

// A file is the same on both sides whatever path names it: another
// spelling, a link, a hard link.
bool sameFile(const ResultsRun& x, const ResultsRun& y) {
  if (x.identity.exists && y.identity.exists) return x.identity.sameFileAs(y.identity);
  return x.file == y.file;
}

std::vector<std::string> sameFileWarnings(const Runs& a, const Runs& b) {
  std::vector<std::string> warnings;
  for (const ResultsRun* run : b) {
    const auto inA = [&](const ResultsRun* other) { return sameFile(*other, *run); };
    if (std::any_of(a.begin(), a.end(), inA)) {
      warnings.push_back(printable(run->file, 4 * run->file.size() + 1) +
                         " is in both A and B: its figures are compared with themselves");
    }
  }
  return warnings;
}

std::set<std::string> coordinatorHosts(const Runs& runs) {
  std::set<std::string> hosts;
  for (const ResultsRun* run : runs) {
    if (!run->origin.host.empty()) hosts.insert(run->origin.host);
  }
  return hosts;
}

std::string hostsText(const std::set<std::string>& hosts) {
  std::string text;
  for (const std::string& host : hosts) {
    text += (text.empty() ? "" : ", ") + printable(host, 4 * host.size() + 1);
  }
  return text;
}

// The single-node figures are the coordinator's host's own.
std::optional<std::string> coordinatorWarning(const Runs& a, const Runs& b) {
  const std::set<std::string> hostsA = coordinatorHosts(a);
  const std::set<std::string> hostsB = coordinatorHosts(b);
  if (hostsA.empty() || hostsB.empty() || hostsA == hostsB) return std::nullopt;
  return "A's coordinator ran on " + hostsText(hostsA) + ", B's on " + hostsText(hostsB) +
         ": the single-node figures and improvements are of different hosts";
}

// Each failed measurement, with the reason its run gives.
std::vector<std::string> failureWarnings(const char* side, const Runs& runs) {
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string name = side + (runs.size() > 1 ? std::to_string(i + 1) : "");
    for (Measurement m : kMeasurements) {
      const std::string& single = runs[i]->singleNodeFailure[index(m)];
      if (!single.empty()) {
        warnings.push_back(name + ", single node, " + traitsOf(m).title +
                           " failed: " + printable(single, 4 * single.size() + 1));
      }
      for (const WorkerFigure& worker : runs[i]->cluster[index(m)].workers) {
        if (!worker.failed()) continue;
        warnings.push_back(name + ", worker " + std::to_string(worker.rank) + " @ " +
                           printable(worker.host, 4 * worker.host.size() + 1) + ", " +
                           traitsOf(m).title +
                           " failed: " + printable(worker.failure, 4 * worker.failure.size() + 1));
      }
    }
  }
  return warnings;
}

}  // namespace

std::vector<std::string> Comparison::warnings() const {
  std::vector<std::string> all = jobSizeWarnings(a, b);
  const auto append = [&all](std::vector<std::string> more) {
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  };
  if (std::optional<std::string> order = orderWarning(a, b)) all.push_back(std::move(*order));
  append(sameFileWarnings(a, b));
  if (std::optional<std::string> hosts = coordinatorWarning(a, b)) all.push_back(*hosts);
  append(failureWarnings("A", a));
  append(failureWarnings("B", b));
  return all;
}

Comparison compareRuns(const Runs& a, const Runs& b, double threshold) {
  Runs all = a;
  all.insert(all.end(), b.begin(), b.end());
  const HostLabels hosts = hostLabelsOf(all, kComparedHostWidth);
  Comparison comparison{a, b, threshold, RowBuilder(a, b, hosts).build(), hosts, {}, {}, {}, {}};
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
