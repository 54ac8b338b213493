/*
 * Builds the rows that compare two sets of runs figure by figure, and judges whether each figure
 * changed. RowBuilder adds a single-node rate row for every measurement. When either side has a
 * run with more than one process, it then adds one row per phase statistic. For a pair of single
 * runs it also adds host rows and per-worker rows, matched by rank and host. Each row keeps both
 * sides' raw per-run values. sideOf reduces these to defined values, a median and a range.
 * Comparison::judge applies the pair test (ratio against threshold and within-run spread) or the
 * set test (ranges apart beyond chance).
 */
#include "analysis/comparison.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "analysis/phase_statistics.h"

namespace quelvaric::analysis {
namespace {

using WorkerKey = std::pair<int, std::string>;  // rank and host

// The chance that, with nothing changed, n runs on one side and m on the
// other fall apart completely: 2 / C(n + m, n), both orders.
double chanceOfApart(std::size_t n, std::size_t m) {
  // Builds C(n + m, n) as the product of (m + i) / i for i = 1..n, which stays exact for small
  // counts. Three runs against three gives 4, 10, 20, so the chance is 2 / 20 = 0.1. Four against
  // four gives 70, so the chance is 2 / 70 ≈ 0.029, the smallest equal split under kLargestChance.
  double combinations = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    combinations = combinations * static_cast<double>(m + i) / static_cast<double>(i);
  }
  return 2 / combinations;
}

// The same words in both tests: a rate is faster or slower; a ratio (an
// improvement, an efficiency) is higher or lower.
const char* changeWords(const ComparedRow& row, bool higher) {
  if (row.ratioFigure) return higher ? "higher" : "lower";
  return higher ? "faster" : "slower";
}

Verdict judgePair(const ComparedRow& row, const Side& a, const Side& b, double threshold) {
  // ratioOf gives 1 for equal medians, so 0 against 0 is no change. A median of 0 against a
  // nonzero one gives an infinite change. An empty side's NaN median gives NaN, which yields the
  // default verdict below.
  const double change = std::fabs(ratioOf(a.median, b.median) - 1);
  if (!row.markable || std::isnan(change)) return {};
  // Both bounds must be passed. With threshold 0.10 and a within-run spread of 0.15, medians 100
  // and 112 give a change of 0.12, which is not beyond.
  const bool beyond = change > threshold && change > row.withinSpread;
  if (!beyond) return {false, ""};
  return {true, changeWords(row, b.median > a.median)};
}

Verdict judgeSets(const ComparedRow& row, const Side& a, const Side& b) {
  if (!row.markable || a.values.empty() || b.values.empty()) return {};
  // Ranges that touch, such as a.high equal to b.low, count as overlapping and so not apart.
  const bool apart = a.high < b.low || b.high < a.low;
  if (!apart) return {false, "no change beyond the runs' spread"};
  const double chance = chanceOfApart(a.values.size(), b.values.size());
  if (chance > kLargestChance) {
    char text[96];
    std::snprintf(text, sizeof text, "apart, but too few runs to tell (chance %.2f)", chance);
    return {false, text};
  }
  // Once apart, B lying wholly above A is the higher or faster direction.
  return {true, changeWords(row, b.low > a.high)};
}

}  // namespace

std::string phaseLabel(Measurement m) {
  return std::string(traitsOf(m).title) + " (" + traitsOf(m).unit().shown + ")";
}

namespace {

class RowBuilder {
 public:
  RowBuilder(const Runs& a, const Runs& b) : a_(a), b_(b) {}

  std::vector<ComparedRow> build() {
    // Single-node rows come first for every measurement, so rows_ keeps that order. Phase rows are
    // added only if some run on either side had more than one process.
    for (Measurement m : kMeasurements) singleNodeRow(m);
    const auto withWorkers = [](const Runs& runs) {
      return std::any_of(runs.begin(), runs.end(), [](auto* run) { return run->processes > 1; });
    };
    if (withWorkers(a_) || withWorkers(b_)) {
      for (Measurement m : kMeasurements) phaseRows(m);
    }
    // rows_ is moved out, so a second build on the same builder cannot rely on the rows it
    // returned before.
    return std::move(rows_);
  }

 private:
  template <typename Value>
  std::vector<double> valuesOf(const Runs& runs, const Value& value) {
    std::vector<double> values;
    // One entry per run in run order, so row.a and row.b line up with the Runs vectors. The value
    // callback returns kUndefined where a run lacks the figure.
    for (const ResultsRun* run : runs) values.push_back(value(*run));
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
    // The returned reference points into rows_ and is invalidated by the next push_back, so each
    // caller fills its row before adding another.
    return rows_.back();
  }

  void singleNodeRow(Measurement m) {
    ComparedRow& row = add(m, Scope::SingleNode, "rate", phaseLabel(m), traitsOf(m).unit().shown);
    const auto rate = [m](const ResultsRun& run) {
      return run.hasSingleNode(m) ? shownRate(m, *run.singleNode[index(m)]) : kUndefined;
    };
    row.a = valuesOf(a_, rate);
    row.b = valuesOf(b_, rate);
  }

  void phaseRows(Measurement m) {
    // A statistic of the phase: its key, its label for people, its unit.
    struct Statistic {
      const char* key;
      const char* label;
      bool inUnit;       // in the phase's unit, or a pure number
      bool ratioFigure;  // printed with three decimals
      bool markable;
      double (*figure)(const PhaseStatistics&, bool throughput);
    };
    // The worker count, CV and Jain rows are shown but never marked. Improvement, efficiency, CV
    // and Jain are ratio figures without a unit. Total switches to megabytes for throughput
    // measurements.
    static constexpr Statistic kStatistics[] = {
        {"workers", "workers", false, false, false,
         [](const PhaseStatistics& s, bool) { return double(s.workers); }},
        {"total", "total", true, false, true,
         [](const PhaseStatistics& s, bool throughput) {
           return throughput ? s.totalMegabytes : s.total;
         }},
        {"improvement", "improvement", false, true, true,
         [](const PhaseStatistics& s, bool) { return s.improvement; }},
        {"average", "average", true, false, true,
         [](const PhaseStatistics& s, bool) { return s.average; }},
        {"efficiency", "efficiency", false, true, true,
         [](const PhaseStatistics& s, bool) { return s.efficiency; }},
        {"coefficient_of_variation", "CV", false, true, false,
         [](const PhaseStatistics& s, bool) { return s.coefficientOfVariation; }},
        {"jain_fairness", "Jain", false, true, false,
         [](const PhaseStatistics& s, bool) { return s.fairness; }},
    };
    const std::string unit = traitsOf(m).unit().shown;
    for (const Statistic& statistic : kStatistics) {
      const auto value = [m, &statistic](const ResultsRun& run) {
        const std::optional<PhaseStatistics> statistics = phaseStatistics(run, m);
        return statistics ? statistic.figure(*statistics, isThroughput(m)) : kUndefined;
      };
      ComparedRow& row =
          add(m, Scope::Workers, statistic.key, statistic.label, statistic.inUnit ? unit : "");
      row.a = valuesOf(a_, value);
      row.b = valuesOf(b_, value);
      row.ratioFigure = statistic.ratioFigure;
      row.markable = statistic.markable;
      // For sets of runs this is 0, which judgeSets never reads.
      row.withinSpread = withinSpread(m);
    }
    // Host and worker breakdowns only make sense when each side is one run.
    if (a_.size() == 1 && b_.size() == 1) {
      hostRows(m);
      workerRows(m);
    }
  }

  // The larger spread of the phase's workers within the two runs of a pair.
  double withinSpread(Measurement m) const {
    // Only a pair has a within-run spread. A run without the phase, or with a non-finite CV, adds
    // nothing, so the result can stay 0.
    if (a_.size() != 1 || b_.size() != 1) return 0;
    double spread = 0;
    for (const ResultsRun* run : {a_[0], b_[0]}) {
      const std::optional<PhaseStatistics> statistics = phaseStatistics(*run, m);
      if (statistics && std::isfinite(statistics->coefficientOfVariation)) {
        spread = std::max(spread, statistics->coefficientOfVariation);
      }
    }
    return spread;
  }

  // Hosts are matched by name, wherever the ranks on them went.
  void hostRows(Measurement m) {
    // Per host name: the mean shown in A and in B, NaN on a side where the host is absent or has
    // no workers.
    std::map<std::string, std::pair<double, double>> means;
    std::map<std::string, std::pair<std::set<int>, std::set<int>>> ranks;
    bool sharedHosts = false;  // some host runs several workers
    const auto collect = [&](const ResultsRun& run, bool inA) {
      if (!run.hasClusterPhase(m)) return;
      const std::vector<HostStatistics> hosts = hostStatistics(run, m);
      // Fewer hosts than workers means at least one host ran several workers.
      sharedHosts = sharedHosts || hosts.size() < run.cluster[index(m)].workers.size();
      for (const HostStatistics& host : hosts) {
        // try_emplace keeps an existing entry, so the second run fills only its own side of a host
        // already seen in A.
        auto& entry = means.try_emplace(host.host, kUndefined, kUndefined).first->second;
        (inA ? entry.first : entry.second) = host.workers > 0 ? host.meanShown() : kUndefined;
      }
      for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
        auto& onHost = ranks[worker.host];
        (inA ? onHost.first : onHost.second).insert(worker.rank);
      }
    };
    collect(*a_[0], true);
    collect(*b_[0], false);
    // A host in both runs whose ranks are not the same ones.
    const bool ranksMoved = std::any_of(ranks.begin(), ranks.end(), [](const auto& entry) {
      const auto& [inA, inB] = entry.second;
      // A host seen on one side only does not count as moved. For example, ranks {0, 1} on a host
      // in A and {0, 2} in B do count.
      return !inA.empty() && !inB.empty() && inA != inB;
    });
    // One host: its mean is the run's average; a worker per host whose
    // ranks stayed: the workers' rows say it all.
    if (means.size() <= 1 || !(sharedHosts || ranksMoved)) return;
    // Rows follow the map's order, sorted by host name.
    for (const auto& [host, pair] : means) {
      ComparedRow& row =
          add(m, Scope::Host, "mean", "host " + host + " (mean)", traitsOf(m).unit().shown);
      row.host = host;
      row.a = {pair.first};
      row.b = {pair.second};
      row.withinSpread = withinSpread(m);
      // A host present on only one side gets a note. One with NaN on both sides gets none.
      if (std::isnan(pair.first) != std::isnan(pair.second)) {
        row.note = std::isnan(pair.first) ? "only in B" : "only in A";
      }
    }
  }

  void workerRows(Measurement m) {
    // Keyed by rank and host together, so a rank that moved hosts gives two rows. For example,
    // rank 2 on n1 in A and on n2 in B gives "worker 2 @ n1" only in A and "worker 2 @ n2" only in
    // B. The pointers refer into the runs' worker vectors.
    std::map<WorkerKey, std::pair<const WorkerFigure*, const WorkerFigure*>> matched;
    if (a_[0]->hasClusterPhase(m)) {
      for (const WorkerFigure& w : a_[0]->cluster[index(m)].workers) {
        matched[{w.rank, w.host}].first = &w;
      }
    }
    if (b_[0]->hasClusterPhase(m)) {
      for (const WorkerFigure& w : b_[0]->cluster[index(m)].workers) {
        matched[{w.rank, w.host}].second = &w;
      }
    }
    for (const auto& [key, pair] : matched) {
      ComparedRow& row =
          add(m, Scope::Rank, "rate", "worker " + std::to_string(key.first) + " @ " + key.second,
              traitsOf(m).unit().shown);
      row.rank = key.first;
      row.host = key.second;
      const auto [inA, inB] = pair;
      row.a = {inA ? shownRate(m, inA->figure) : kUndefined};
      row.b = {inB ? shownRate(m, inB->figure) : kUndefined};
      row.withinSpread = withinSpread(m);
      // A failed measurement says nothing about the storage.
      row.markable = (!inA || !inA->failed()) && (!inB || !inB->failed());
      if (!inA || !inB) row.note = inA ? "only in A" : "only in B";
      // Assigned after the one-side note, so a failure note replaces it.
      if ((inA && inA->failed()) || (inB && inB->failed())) row.note = "failed, see warnings";
    }
  }

  const Runs& a_;
  const Runs& b_;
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
  // Reached only for a value outside the four enumerators.
  return "";
}

Side sideOf(const std::vector<double>& all) {
  Side side;
  for (double value : all) {
    // NaN entries, runs without the figure, are dropped. An all-NaN input leaves median, low and
    // high as kUndefined.
    if (!std::isnan(value)) side.values.push_back(value);
  }
  if (side.values.empty()) return side;
  std::vector<double> sorted = side.values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  // Odd count takes the middle: {1, 3, 5} gives 3. Even count averages the two middle values: {1,
  // 3, 5, 7} gives (3 + 5) / 2 = 4.
  side.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  side.low = sorted.front();
  side.high = sorted.back();
  return side;
}

double ratioOf(double a, double b) {
  // The equality check comes first so that 0 against 0 gives 1 instead of NaN. A zero a with a
  // nonzero b gives infinity.
  return a == b ? 1.0 : b / a;
}

Verdict Comparison::judge(const ComparedRow& row, const Side& sideA, const Side& sideB) const {
  // The test depends only on whether each side holds exactly one run.
  return pair() ? judgePair(row, sideA, sideB, threshold) : judgeSets(row, sideA, sideB);
}

const char* Comparison::testName() const {
  return pair() ? "threshold and within-run spread" : "ranges apart, chance at most 0.05";
}

Comparison compareRuns(const Runs& a, const Runs& b, double threshold) {
  // Rows are built once here, and the runs and threshold are kept for judging and printing.
  return {a, b, threshold, RowBuilder(a, b).build()};
}

}  // namespace quelvaric::analysis
