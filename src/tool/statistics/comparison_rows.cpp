// A comparison's rows: every figure both sets have, each run's value of it
// on each side, and whether that value takes in a failed measurement.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "tool/statistics/comparison.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {

// Serves as the group name of every phase, host and worker row, so all the rows of one
// measurement's cluster phase share a heading, with the unit shown in parentheses after the title.
std::string phaseLabel(Measurement m) {
  return std::string(traitsOf(m).title) + " (" + traitsOf(m).unit().shown + ")";
}

namespace {

// Holds references to both sides' runs and to the host labels, so it must not outlive them; build
// fills rows_ in a fixed order: each measurement's single-node row, then, only when some run on
// either side had more than one process, each measurement's phase statistics followed by its host
// and worker rows.
class RowBuilder {
 public:
  RowBuilder(const Runs& a, const Runs& b, const HostLabels& hosts) : a_(a), b_(b), hosts_(hosts) {}

  std::vector<ComparedRow> build() {
    for (Measurement m : kMeasurements) singleNodeRow(m);
    const auto withWorkers = [](const Runs& runs) {
      // With a single process in every run of both sides, no phase, host or worker row is built at
      // all.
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

  // The returned reference points into rows_ and stays valid only until the next add, since
  // push_back may reallocate; each caller finishes filling its row before adding another.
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
      // A run without this single-node measurement yields kUndefined instead of being skipped,
      // keeping positions aligned with the runs.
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
    // One failed run on either side is enough for the note; the values stay in the row.
    if (row.includesFailure()) row.note = "failed, see warnings";
  }

  void phaseRows(Measurement m) {
    const std::string unit = traitsOf(m).unit().shown;
    // Computed once per measurement and shared by the statistics, host and worker rows of that
    // phase.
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
      // Only statistics whose table entry sets compared can receive a verdict; the others are
      // shown but never judged.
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
    // A run without this phase counts as not failed, because the optional is empty and
    // takesFailure is never asked.
    std::vector<bool> failed;
    for (const StudiedRun* run : runs) {
      const std::optional<PhaseStatistics>& statistics = run->phase(m);
      failed.push_back(statistics && takesFailure(statistic, *run, *statistics, m));
    }
    return failed;
  }

  // The larger spread of the phase's workers within the two runs of a pair.
  double withinSpread(Measurement m) const {
    // Only a pair, exactly one run on each side, has a within-run spread; sets get 0. For CVs of
    // 0.04 and 0.07 the result is 0.07; a NaN CV, as with fewer than two healthy workers, is
    // ignored, so two NaNs give 0.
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
    // Each side's vectors are as long as its run list, all NaN and not failed, so a run that lacks
    // a host or worker keeps NaN at its own index.
    return {std::vector<double>(a_.size(), kUndefined), std::vector<double>(b_.size(), kUndefined),
            std::vector<bool>(a_.size(), false), std::vector<bool>(b_.size(), false)};
  }

  // Visits every run of both sides that holds the phase.
  template <typename Visit>
  void eachRun(Measurement m, const Visit& visit) const {
    // Side A is visited before B; visit gets the side and the run's index within that side, which
    // is where it must write.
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
    // Both sides empty or both holding a value give no note; only a one-sided figure is marked,
    // for example A all NaN and B with a value gives "only in B".
    if (none(values.a) == none(values.b)) return "";
    return none(values.a) ? "only in B" : "only in A";
  }

  // Hosts are matched by name, wherever the ranks on them went. Each host's
  // mean leaves its failed workers out.
  void hostRows(Measurement m, double spread) {
    // Keyed by host name, so the same host in different runs and on different sides shares one
    // row.
    std::map<std::string, Values> means;
    std::map<std::string, std::set<std::set<int>>> rankSets;  // per host, as the runs placed them
    bool sharedHosts = false;                                 // some host runs several workers
    eachRun(m, [&](const StudiedRun& run, bool inA, std::size_t i) {
      const std::vector<HostStatistics>& hosts = run.hosts(m);
      // Fewer hosts than workers means some host ran two or more workers, e.g. 4 workers on 2
      // hosts.
      sharedHosts = sharedHosts || hosts.size() < run.cluster[index(m)].workers.size();
      for (const HostStatistics& host : hosts) {
        // try_emplace keeps the entry a host got from an earlier run, so this run only fills its
        // own slot.
        Values& values = means.try_emplace(host.host, emptyValues()).first->second;
        // A host whose workers all failed has no healthy mean and shows NaN for this run.
        values.of(inA)[i] = host.workers > 0 ? host.meanShown() : kUndefined;
      }
      std::map<std::string, std::set<int>> ranks;
      for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
        ranks[worker.host].insert(worker.rank);
      }
      // Each host gathers the distinct rank sets the runs gave it: {0,1} in one run and {0,2} in
      // another leave two entries, which marks the ranks as moved.
      for (const auto& [host, onHost] : ranks) rankSets[host].insert(onHost);
    });
    // A host whose ranks were not the same ones in every run.
    const bool ranksMoved = std::any_of(rankSets.begin(), rankSets.end(),
                                        [](const auto& entry) { return entry.second.size() > 1; });
    // One host: its mean is the run's average; a worker per host whose
    // ranks stayed: the workers' rows say it all.
    if (means.size() <= 1 || !(sharedHosts || ranksMoved)) return;
    // Rows come out in the map's order of host names.
    for (auto& [host, values] : means) {
      ComparedRow& row =
          add(m, Scope::Host, "mean", "host " + hosts_(host) + " (mean)", traitsOf(m).unit().shown);
      row.host = host;
      // Host rows get no failure flags, so their failedA and failedB stay empty and sideOf counts
      // no failures for them.
      row.note = onlyIn(values);
      row.a = std::move(values.a);
      row.b = std::move(values.b);
      row.withinSpread = spread;
    }
  }

  // Workers are matched by rank and host together, so a rank that ran on a different host in
  // another run becomes two rows, each holding values only for some runs.
  void workerRows(Measurement m, double spread) {
    std::map<WorkerKey, Values> matched;
    eachRun(m, [&](const StudiedRun& run, bool inA, std::size_t i) {
      for (const WorkerFigure& w : run.cluster[index(m)].workers) {
        Values& values = matched.try_emplace({w.rank, w.host}, emptyValues()).first->second;
        // A failed worker's rate is still stored; its flag lets sideOf count it as failed instead
        // of using the value.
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
      // A failure note replaces an "only in" note set above.
      if (row.includesFailure()) row.note = "failed, see warnings";
    }
  }

  const Runs& a_;
  const Runs& b_;
  const HostLabels& hosts_;
  std::vector<ComparedRow> rows_;
};

}  // namespace

// Each call builds with a new builder, so rows never carry over between comparisons.
std::vector<ComparedRow> comparedRows(const Runs& a, const Runs& b, const HostLabels& hosts) {
  return RowBuilder(a, b, hosts).build();
}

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

// NaN entries are skipped and counted nowhere; flagged entries count as failed and are left out of
// the values. A failed list shorter than the values, such as the empty one of a host row, marks
// the rest as not failed.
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
  // With no usable value, median, low and high keep Side's defaults.
  if (side.values.empty()) return side;
  std::vector<double> sorted = side.values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  // For values 3, 1, 2, 4 the sorted list is 1, 2, 3, 4 and n is 4, so the median is (2 + 3) / 2 =
  // 2.5; for 1, 2, 3 it is 2.
  side.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  side.low = sorted.front();
  side.high = sorted.back();
  return side;
}

double ratioOf(double a, double b) {
  // Equal figures give 1 even where b / a could not, as for two zeros; otherwise A of 200 and B of
  // 170 give 0.85, and A of 0 with B non-zero gives an infinite ratio.
  return a == b ? 1.0 : b / a;
}

bool ComparedRow::holdsNoValue() const {
  const auto none = [](const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isnan(x); });
  };
  // Also true for a row whose vectors are both empty.
  return none(a) && none(b);
}

bool ComparedRow::includesFailure() const {
  const auto any = [](const std::vector<bool>& flags) {
    return std::find(flags.begin(), flags.end(), true) != flags.end();
  };
  return any(failedA) || any(failedB);
}

}  // namespace quelvaric::tool
