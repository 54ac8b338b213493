#pragma once

// Two sets of runs compared figure by figure: the comparison model and its
// statistics. How a comparison is printed is the reporters' part.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tool/results/results_run.h"
#include "tool/statistics/host_labels.h"
#include "tool/statistics/phase_statistic_table.h"
#include "tool/statistics/rank_test.h"
#include "tool/statistics/studied_run.h"

namespace quelvaric::tool {

// What a compared figure is, for machines: the measurement; the scope
// (the coordinator's single-node rate, a statistic of the phase over all
// workers, a host's mean, or one worker's rate); the statistic; and the
// rank and host where the scope has them.
enum class Scope { SingleNode, Workers, Host, Rank };

const char* scopeKey(Scope scope);

// The values of one side of a figure that describe work that was done,
// their median and range, and how many runs were left out because their
// value includes a failed measurement.
struct Side {
  std::vector<double> values;
  double median = kUndefined;
  double low = kUndefined;
  double high = kUndefined;
  std::size_t failed = 0;
};

// One compared figure: its value in each run of each side (NaN where a run
// does not hold it), and whether that value includes a failed measurement.
struct ComparedRow {
  Measurement measurement = Measurement::StreamHandling;
  Scope scope = Scope::SingleNode;
  std::string statistic;  // "rate", "total", "workers", "mean", ...
  // The phase's statistic, for Scope::Workers.
  const PhaseStatisticTraits* phaseStatistic = nullptr;
  int rank = -1;      // the worker's, for Scope::Rank
  std::string host;   // for Scope::Host and Scope::Rank
  std::string group;  // for people: "Single node" or the phase's title and unit
  std::string label;  // for people: "total", "worker 1 @ n1", ...
  std::string unit;
  std::vector<double> a;
  std::vector<double> b;
  std::vector<bool> failedA;
  std::vector<bool> failedB;
  bool ratioFigure = false;  // printed as a ratio, with three decimals
  bool markable = true;      // CV, Jain and counts are shown, never marked
  // For a pair of runs: how much the phase's workers differ within either
  // run (the larger coefficient of variation); 0 where nothing is known.
  double withinSpread = 0;
  std::string note;  // "only in A" and the like

  // Some run's value includes a failed measurement.
  bool includesFailure() const;
  // No run of either side holds the figure.
  bool holdsNoValue() const;
  // A count of workers, shown as a whole number and never as a ratio.
  bool isCount() const { return phaseStatistic != nullptr && phaseStatistic->count; }
};

// The defined values that did not fail, their median and range.
Side sideOf(const std::vector<double>& all, const std::vector<bool>& failed = {});

// B over A; 1 where both are the same (0 and 0 included).
double ratioOf(double a, double b);

// What a figure's verdict says, in the same words for a pair and for sets.
// A ratio figure (an improvement, an efficiency) that grew counts as
// faster: for every compared figure, higher is better.
enum class Change { Slower, Faster, None, TooFewRuns, NotCompared };

const char* changeKey(Change change);

// The confidence of a set's interval, and the false discovery rate the
// control over all of a comparison's tests keeps.
constexpr double kConfidenceLevel = 1 - kSignificance;

// Whether a figure changed, and the words that say so; for sets, the test
// it comes from.
struct Verdict {
  // The figure's own verdict: a pair's threshold, a set's interval.
  Change change = Change::NotCompared;
  // What stands once every figure of the comparison is taken into account:
  // for sets, a change whose p-value the Benjamini-Hochberg control over all
  // the comparison's tests does not keep is no change; a pair has no test
  // of chance, and keeps its own verdict.
  Change decided = Change::NotCompared;
  std::string words;
  std::optional<RankTest> test;
  double adjustedP = kUndefined;  // Benjamini-Hochberg, for sets
  // B/A: a pair's ratio of values, a set's Hodges-Lehmann estimate.
  double estimate = kUndefined;

  // The figure's own verdict is a change.
  bool significant() const { return change == Change::Slower || change == Change::Faster; }
};

// How many figures changed, before and after the control, and how many
// tests would flag by chance alone, on average, if nothing had changed:
// each test at the size it can reach, at most kSignificance (a pair has no
// test: NaN).
struct ChangeSummary {
  std::size_t compared = 0;  // figures given a verdict of their own
  std::size_t tested = 0;    // of them, with a p-value (sets)
  std::size_t slower = 0;
  std::size_t faster = 0;
  std::size_t slowerDecided = 0;
  std::size_t fasterDecided = 0;
  double expectedByChance = kUndefined;
};

// "Handling Lower (files/s)": a phase as people read it.
std::string phaseLabel(Measurement m);

struct Comparison {
  Runs a;
  Runs b;
  double threshold = 0.10;  // a pair's ratio must be off 1 by more than this
  std::vector<ComparedRow> rows;
  HostLabels hostLabels;  // as the rows' labels name the hosts
  // The values of each row that take part, each side's, made once.
  std::vector<Side> sidesA;
  std::vector<Side> sidesB;
  std::vector<Verdict> verdicts;  // one per row
  ChangeSummary changes;          // of the verdicts

  // Two single runs, compared figure by figure and worker by worker; else
  // two sets, compared by the rank test.
  bool pair() const { return a.size() == 1 && b.size() == 1; }
  // The values of a figure that take part, each side's: a pair shows its
  // two values as printed, failed or not, as it has no others; sets leave
  // out the runs whose value includes a failed measurement.
  const Side& sideA(const ComparedRow& row) const { return sidesA[&row - rows.data()]; }
  const Side& sideB(const ComparedRow& row) const { return sidesB[&row - rows.data()]; }
  // A pair's figure changed when its ratio is off 1 by more than the
  // threshold and than the phase's own spread; a set's when the 95%
  // interval of its ratio B/A leaves 1 out. A value that includes a failed
  // measurement never takes part. Row is one of rows.
  const Verdict& judge(const ComparedRow& row) const { return verdicts[&row - rows.data()]; }
  // The test a verdict comes from, for machines.
  const char* testName() const;
  // What makes the comparison less than it seems: runs of different sizes,
  // sets run one after the other, a file on both sides, coordinators on
  // different hosts, and each failed measurement with the run's reason.
  std::vector<std::string> warnings() const;
};

// How wide a host's label in a compared row's label is.
constexpr std::size_t kComparedHostWidth = 20;

// The rows of every figure either set has, in run order, their hosts
// labelled by hosts.
std::vector<ComparedRow> comparedRows(const Runs& a, const Runs& b, const HostLabels& hosts);

// The rows of every figure both sets have, in run order, and their verdicts.
Comparison compareRuns(const Runs& a, const Runs& b, double threshold);

}  // namespace quelvaric::tool
