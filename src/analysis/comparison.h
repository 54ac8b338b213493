#pragma once

// Two sets of runs compared figure by figure: the comparison model and its
// statistics. How a comparison is printed is the reporters' part.

#include <cmath>
#include <string>
#include <vector>

#include "analysis/results_run.h"

namespace quelvaric::analysis {

using Runs = std::vector<const ResultsRun*>;
constexpr double kUndefined = NAN;
// Sets of runs whose ranges fall apart by chance at most this often count
// as apart.
constexpr double kLargestChance = 0.05;

// What a compared figure is, for machines: the measurement; the scope
// (the coordinator's single-node rate, a statistic of the phase over all
// workers, a host's mean, or one worker's rate); the statistic; and the
// rank and host where the scope has them.
enum class Scope { SingleNode, Workers, Host, Rank };

const char* scopeKey(Scope scope);

// One compared figure: its value in each run of each side (NaN where a run
// does not hold it).
struct ComparedRow {
  Measurement measurement = Measurement::StreamHandling;
  Scope scope = Scope::SingleNode;
  std::string statistic;  // "rate", "total", "workers", "mean", ...
  int rank = -1;          // the worker's, for Scope::Rank
  std::string host;       // for Scope::Host and Scope::Rank
  std::string group;      // for people: "Single node" or the phase's title and unit
  std::string label;      // for people: "total", "worker 1 @ n1", ...
  std::string unit;
  std::vector<double> a;
  std::vector<double> b;
  bool ratioFigure = false;  // printed as a ratio, with three decimals
  bool markable = true;      // CV, Jain and counts are shown, never marked
  // For a pair of runs: how much the phase's workers differ within either
  // run (the larger coefficient of variation); 0 where nothing is known.
  double withinSpread = 0;
  std::string note;  // "only in A" and the like
};

// The defined values of one side of a figure, their median and range.
struct Side {
  std::vector<double> values;  // the defined ones
  double median = kUndefined;
  double low = kUndefined;
  double high = kUndefined;
};
Side sideOf(const std::vector<double>& all);

// B over A; 1 where both are the same (0 and 0 included).
double ratioOf(double a, double b);

// Whether a figure changed, and the words that say so.
struct Verdict {
  bool significant = false;
  std::string words;
};

// "Handling Lower (files/s)": a phase as people read it.
std::string phaseLabel(Measurement m);

struct Comparison {
  Runs a;
  Runs b;
  double threshold = 0.10;  // a pair's ratio must be off 1 by more than this
  std::vector<ComparedRow> rows;

  // Two single runs, compared figure by figure and worker by worker; else
  // two sets, compared by their medians and ranges.
  bool pair() const { return a.size() == 1 && b.size() == 1; }
  // A pair's figure changed when its ratio is off 1 by more than the
  // threshold and than the phase's own spread; a set's when the two ranges
  // fall apart beyond chance.
  Verdict judge(const ComparedRow& row, const Side& sideA, const Side& sideB) const;
  // The test a verdict comes from, for machines.
  const char* testName() const;
};

// The rows of every figure both sets have, in run order.
Comparison compareRuns(const Runs& a, const Runs& b, double threshold);

}  // namespace quelvaric::analysis
