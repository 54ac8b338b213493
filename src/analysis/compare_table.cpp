/*
 * Compares two sets of runs, A and B, figure by figure, and writes the result as text, CSV or
 * JSON. RowBuilder turns the runs into rows, one per compared figure. Each row holds one value per
 * run on either side, with NaN where a run lacks the figure, and sideOf reduces each side to its
 * defined values, median and range. With exactly one run per side, judgePair marks a change beyond
 * both the threshold and the within-run spread; otherwise judgeSets asks whether the two ranges
 * are apart and how likely that is by chance. compareRunSets chooses pairText or setsText for
 * people, or one CSV line or JSON object per row that holds any value.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

#include "analysis/json_text.h"
#include "analysis/phase_statistics.h"
#include "analysis/result_views.h"
#include "analysis/text_format.h"
#include "format/results_format.h"

namespace quelvaric::analysis {
namespace {

// Written as format_version in the JSON document.
constexpr int kComparisonFormatVersion = 2;
// Column widths used by textLine: the label column, then each of A and B.
constexpr std::size_t kLabelWidth = 34;
constexpr std::size_t kValueWidth = 12;
// Marks a value a run does not hold; sideOf drops it, and numberJson writes it as null.
constexpr double kUndefined = NAN;
// Sets of runs whose ranges fall apart by chance at most this often count
// as apart.
constexpr double kLargestChance = 0.05;

using Runs = std::vector<const ResultsRun*>;
using WorkerKey = std::pair<int, std::string>;  // rank and host

// One compared figure: its value in each run of each side (NaN where a run
// does not hold it).
// What a compared figure is, for machines: the measurement; the scope
// (the coordinator's single-node rate, a statistic of the phase over all
// workers, a host's mean, or one worker's rate); the statistic; and the
// rank and host where the scope has them.
enum class Scope { SingleNode, Workers, Host, Rank };

// The scope's name in the CSV scope column and the JSON scope field; the final empty string is
// reached only for a value outside the four cases.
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

struct ComparedRow {
  Measurement measurement = Measurement::StreamHandling;
  Scope scope = Scope::SingleNode;
  std::string statistic;  // "rate", "total", "workers", "mean", ...
  int rank = -1;          // the worker's, for Scope::Rank
  std::string host;       // for Scope::Host and Scope::Rank
  std::string group;      // for people: "Single node" or the phase's title and unit
  std::string label;      // for people: "total", "worker 1 @ n1", ...
  std::string unit;
  // a[i] belongs to the i-th run of side A, and likewise for b; host and worker rows hold one
  // value each.
  std::vector<double> a;
  std::vector<double> b;
  bool ratioFigure = false;  // printed as a ratio, with three decimals
  bool markable = true;      // CV, Jain and counts are shown, never marked
  // For a pair of runs: how much the phase's workers differ within either
  // run (the larger coefficient of variation); 0 where nothing is known.
  double withinSpread = 0;
  std::string note;  // "only in A" and the like
};

// A side's defined values and their summary; median, low and high stay NaN when no run holds the
// figure.
struct Side {
  std::vector<double> values;  // the defined ones
  double median = kUndefined;
  double low = kUndefined;
  double high = kUndefined;
};

Side sideOf(const std::vector<double>& all) {
  Side side;
  for (double value : all) {
    if (!std::isnan(value)) side.values.push_back(value);
  }
  if (side.values.empty()) return side;
  std::vector<double> sorted = side.values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  // With an even count, the median is the mean of the two middle values: 1, 2, 3, 4 gives 2.5.
  side.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  side.low = sorted.front();
  side.high = sorted.back();
  return side;
}

double ratioOf(double a, double b) {
  // The ratio is B over A, so a value above 1 means B is larger. Equal values give exactly 1,
  // which keeps 0 against 0 from becoming 0/0; a NaN on either side gives NaN.
  return a == b ? 1.0 : b / a;
}

// The chance that, with nothing changed, n runs on one side and m on the
// other fall apart completely: 2 / C(n + m, n), both orders.
double chanceOfApart(std::size_t n, std::size_t m) {
  // C(n + m, n) is built in doubles as the product of (m + i) / i for i from 1 to n. For n = m = 3
  // this gives 4, 10, 20, so the chance is 0.1; for n = m = 4 it gives 70, so the chance is about
  // 0.029.
  double combinations = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    combinations = combinations * static_cast<double>(m + i) / static_cast<double>(i);
  }
  return 2 / combinations;
}

struct Verdict {
  bool significant = false;
  std::string words;
};

Verdict judgePair(const ComparedRow& row, const Side& a, const Side& b, double threshold) {
  // The change is the ratio's distance from 1. A at 100 and B at 112 give 0.12, which is marked
  // higher under a 0.1 threshold unless the within spread is 0.12 or more.
  const double change = std::fabs(ratioOf(a.median, b.median) - 1);
  // Rows that are never marked, and figures that have no ratio, get an empty verdict.
  if (!row.markable || std::isnan(change)) return {};
  const bool beyond = change > threshold && change > row.withinSpread;
  if (!beyond) return {false, ""};
  return {true, b.median > a.median ? "higher" : "lower"};
}

Verdict judgeSets(const ComparedRow& row, const Side& a, const Side& b) {
  if (!row.markable || a.values.empty() || b.values.empty()) return {};
  // Ranges that touch, where one side's high equals the other's low, count as overlapping.
  const bool apart = a.high < b.low || b.high < a.low;
  if (!apart) return {false, "no change beyond the runs' spread"};
  const double chance = chanceOfApart(a.values.size(), b.values.size());
  // Even fully separated ranges get no verdict when so few runs would separate by chance more than
  // 5% of the time; one run against one gives a chance of 1.
  if (chance > kLargestChance) {
    char text[96];
    std::snprintf(text, sizeof text, "apart, but too few runs to tell (chance %.2f)", chance);
    return {false, text};
  }
  const bool higher = b.low > a.high;
  // Ratio figures such as efficiency go higher or lower, while rates get faster or slower.
  if (row.ratioFigure) return {true, higher ? "higher" : "lower"};
  return {true, higher ? "faster" : "slower"};
}

std::string phaseLabel(Measurement m) {
  // Used as the heading of a phase's group of rows and as the label of its single-node row.
  return std::string(traitsOf(m).title) + " (" + traitsOf(m).unit.shown + ")";
}

// Builds every compared row for the runs of A and B. It keeps both lists by reference, so they
// must outlive the builder.
class RowBuilder {
 public:
  RowBuilder(const Runs& a, const Runs& b) : a_(a), b_(b) {}

  std::vector<ComparedRow> build() {
    // Single-node rows come first, one per measurement. Phase rows follow only when some run on
    // either side had more than one process.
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
  // Returns one value per run, in the runs' order, so each position matches the run lists written
  // to JSON.
  template <typename Value>
  std::vector<double> valuesOf(const Runs& runs, const Value& value) {
    std::vector<double> values;
    for (const ResultsRun* run : runs) values.push_back(value(*run));
    return values;
  }

  // The returned reference points into rows_ and can be invalidated by the next add, so each
  // caller finishes filling its row before adding another.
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
    ComparedRow& row = add(m, Scope::SingleNode, "rate", phaseLabel(m), traitsOf(m).unit.shown);
    const auto rate = [m](const ResultsRun& run) {
      // NaN where the run has no single-node figure for m.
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
      // figure receives isThroughput(m); only total uses it, to pick megabytes over the plain
      // total.
      double (*figure)(const PhaseStatistics&, bool throughput);
    };
    // workers, CV and Jain are shown but never marked; improvement, efficiency, CV and Jain are
    // unitless ratios.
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
    const std::string unit = traitsOf(m).unit.shown;
    for (const Statistic& statistic : kStatistics) {
      const auto value = [m, &statistic](const ResultsRun& run) {
        // The phase's statistics are computed again for each statistic and each run; a run without
        // the phase gives NaN.
        const std::optional<PhaseStatistics> statistics = phaseStatistics(run, m);
        return statistics ? statistic.figure(*statistics, isThroughput(m)) : kUndefined;
      };
      ComparedRow& row =
          add(m, Scope::Workers, statistic.key, statistic.label, statistic.inUnit ? unit : "");
      row.a = valuesOf(a_, value);
      row.b = valuesOf(b_, value);
      row.ratioFigure = statistic.ratioFigure;
      row.markable = statistic.markable;
      // The within spread is 0 unless the comparison is a pair.
      row.withinSpread = withinSpread(m);
    }
    // Per-host and per-worker rows are built only for a pair of single runs.
    if (a_.size() == 1 && b_.size() == 1) {
      hostRows(m);
      workerRows(m);
    }
  }

  // The larger spread of the phase's workers within the two runs of a pair.
  double withinSpread(Measurement m) const {
    // Only a pair has a within-run spread. CVs of 0.04 and 0.07 give 0.07, so a change must also
    // exceed 7% to be marked; non-finite CVs are ignored.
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
    // means maps each host to its mean in A and in B, with NaN where absent; ranks holds the set
    // of ranks each host carried in each run.
    std::map<std::string, std::pair<double, double>> means;
    std::map<std::string, std::pair<std::set<int>, std::set<int>>> ranks;
    bool sharedHosts = false;  // some host runs several workers
    const auto collect = [&](const ResultsRun& run, bool inA) {
      if (!run.hasClusterPhase(m)) return;
      const std::vector<HostStatistics> hosts = hostStatistics(run, m);
      // Fewer hosts than workers means that some host ran several workers.
      sharedHosts = sharedHosts || hosts.size() < run.cluster[index(m)].workers.size();
      for (const HostStatistics& host : hosts) {
        // A host that shows no workers keeps NaN.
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
      // For example, n1 with ranks {0, 1} in A and {0, 2} in B counts as moved; a host present in
      // only one run does not.
      return !inA.empty() && !inB.empty() && inA != inB;
    });
    // One host: its mean is the run's average; a worker per host whose
    // ranks stayed: the workers' rows say it all.
    if (means.size() <= 1 || !(sharedHosts || ranksMoved)) return;
    // Rows come in host-name order, because means is a std::map.
    for (const auto& [host, pair] : means) {
      ComparedRow& row =
          add(m, Scope::Host, "mean", "host " + host + " (mean)", traitsOf(m).unit.shown);
      row.host = host;
      row.a = {pair.first};
      row.b = {pair.second};
      row.withinSpread = withinSpread(m);
      // A mean in only one run gets a note. A host with no mean in either run still gets a row,
      // but that row is skipped when printed.
      if (std::isnan(pair.first) != std::isnan(pair.second)) {
        row.note = std::isnan(pair.first) ? "only in B" : "only in A";
      }
    }
  }

  void workerRows(Measurement m) {
    // Workers are matched by rank and host together, so a rank that moved to another host gives
    // two rows, one only in A and one only in B.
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
              traitsOf(m).unit.shown);
      row.rank = key.first;
      row.host = key.second;
      const auto [inA, inB] = pair;
      row.a = {inA ? shownRate(m, inA->figure) : kUndefined};
      row.b = {inB ? shownRate(m, inB->figure) : kUndefined};
      row.withinSpread = withinSpread(m);
      // A failed measurement says nothing about the storage.
      row.markable = (!inA || !inA->failed()) && (!inB || !inB->failed());
      if (!inA || !inB) row.note = inA ? "only in A" : "only in B";
      // A failure note replaces the only-in note.
      if ((inA && inA->failed()) || (inB && inB->failed())) row.note = "failed, see warnings";
    }
  }

  const Runs& a_;
  const Runs& b_;
  std::vector<ComparedRow> rows_;
};

std::string valueText(const ComparedRow& row, double value) {
  // The worker count prints as a whole number; other figures print as ratios or as plain figures.
  if (row.statistic == "workers" && !std::isnan(value)) return std::to_string(int(value));
  return row.ratioFigure ? ratioText(value) : figureText(value);
}

void textLine(std::ostream& out, const std::string& label, const std::string& a,
              const std::string& b, const std::string& ratio, const std::string& note) {
  // The label is clipped to one less than its column width, so at least one space separates it
  // from A; the ratio column is 9 wide.
  std::string line = alignLeft(clipped(label, kLabelWidth - 1), kLabelWidth) +
                     alignRight(a, kValueWidth) + alignRight(b, kValueWidth) +
                     alignRight(ratio, 9) + (note.empty() ? "" : "  " + note);
  // Trailing spaces are cut; a line of spaces alone becomes empty, because npos + 1 wraps to 0.
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << "\n";
}

std::string runLine(const ResultsRun& run) {
  const int workers = run.workerCount();
  // A run with no workers is described as one process. The second line, after a break and an
  // indent, tells where the run came from.
  const std::string size = workers == 0 ? "1 process, no workers"
                                        : std::to_string(run.processes) + " processes, " +
                                              std::to_string(workers) +
                                              (workers == 1 ? " worker" : " workers");
  return size + "\n   " + runOriginText(run);
}

// Why a phase is in neither run of a pair, or in one only.
std::string whyMissing(const ResultsRun& run) {
  return run.processes == 1 ? "a run of one process has no workers" : "its file is cut short";
}

// The workers a run names: every phase names the same ones, as far as the
// file goes.
const std::vector<WorkerFigure>& namedWorkers(const ResultsRun& run) {
  // The phase with the most workers is taken, because a file cut short may hold fewer workers in
  // its last phase. run.cluster must hold at least one phase, because the result is dereferenced.
  const auto most = std::max_element(
      run.cluster.begin(), run.cluster.end(),
      [](const auto& x, const auto& y) { return x.workers.size() < y.workers.size(); });
  return most->workers;
}

void describeMatch(const ResultsRun& a, const ResultsRun& b, std::ostream& out) {
  std::map<WorkerKey, std::pair<bool, bool>> matched;
  for (const WorkerFigure& worker : namedWorkers(a))
    matched[{worker.rank, worker.host}].first = true;
  for (const WorkerFigure& worker : namedWorkers(b))
    matched[{worker.rank, worker.host}].second = true;
  int both = 0;
  int onlyA = 0;
  int onlyB = 0;
  // Each key is counted once: in both runs, only in A, or only in B.
  for (const auto& [key, in] : matched)
    (in.first && in.second ? both : in.first ? onlyA : onlyB) += 1;
  out << "Workers matched by rank and host: " << both << " in both";
  if (onlyA > 0) out << ", " << onlyA << " only in A";
  if (onlyB > 0) out << ", " << onlyB << " only in B";
  out << ".\n";
  // Phase statistics are computed per run over all of its workers, not only the matched ones.
  if (onlyA > 0 || onlyB > 0) out << "Totals, averages and spreads cover each run's own workers.\n";
}

void pairText(const ResultsRun& a, const ResultsRun& b, const std::vector<ComparedRow>& rows,
              double threshold, std::ostream& out) {
  out << "A: " << printable(a.file, 77) << "\n   " << runLine(a) << "\n"
      << "B: " << printable(b.file, 77) << "\n   " << runLine(b) << "\n";
  describeMatch(a, b, out);
  // The threshold is printed as a percentage, so 0.1 shows as 10%.
  char legend[400];
  std::snprintf(legend, sizeof legend,
                "* marks a ratio B/A off 1 by more than %g%% and by more than the phase's\n"
                "  workers differ within either run (their larger CV); CV, Jain and failed\n"
                "  measurements are never marked. Hosts are matched by name.\n\n",
                threshold * 100);
  out << legend;
  textLine(out, "", "A", "B", "B/A", "");
  std::string group;
  for (const ComparedRow& row : rows) {
    // Rows arrive grouped, so a heading is printed each time the group changes; phase headings are
    // preceded by a blank line.
    if (row.group != group) {
      group = row.group;
      out << (row.scope == Scope::SingleNode ? "" : "\n") << group << "\n";
      if (row.scope != Scope::SingleNode) {
        const Measurement m = row.measurement;
        const bool inA = a.hasClusterPhase(m);
        const bool inB = b.hasClusterPhase(m);
        // Under a phase heading, this line says why the phase is in neither run or in only one,
        // which lets the rows below be left out.
        if (!inA && !inB) {
          out << "  in neither file (A: " << (a.processes == 1 ? "one process" : "cut short")
              << ", B: " << (b.processes == 1 ? "one process" : "cut short") << ")\n";
        } else if (!inA || !inB) {
          out << "  not in " << (inA ? "B: " + whyMissing(b) : "A: " + whyMissing(a)) << "\n";
        }
      }
    }
    const Side sideA = sideOf(row.a);
    const Side sideB = sideOf(row.b);
    if (sideA.values.empty() && sideB.values.empty()) continue;
    // A single-node figure missing on one side is still shown, with a dash on that side and no
    // ratio.
    if (row.scope == Scope::SingleNode && (sideA.values.empty() || sideB.values.empty())) {
      textLine(out, "  " + row.label, sideA.values.empty() ? "-" : "",
               sideB.values.empty() ? "-" : "", "",
               std::string("not in ") + (sideA.values.empty() ? "A" : "B"));
      continue;
    }
    if (row.scope != Scope::SingleNode && (sideA.values.empty() || sideB.values.empty()) &&
        row.note.empty()) {
      continue;  // the phase is missing from one run, as said above
    }
    const bool both = !sideA.values.empty() && !sideB.values.empty();
    const Verdict verdict = judgePair(row, sideA, sideB, threshold);
    const bool countRow = row.statistic == "workers";
    std::string note = verdict.significant ? "*" : "";
    // The row's own note replaces the * mark.
    if (!row.note.empty()) note = row.note;
    // Each value is its side's median, which for one run is the value itself; count rows and rows
    // missing a side get no ratio.
    textLine(out, "  " + row.label, valueText(row, sideA.median), valueText(row, sideB.median),
             both && !countRow ? ratioText(ratioOf(sideA.median, sideB.median)) : "", note);
  }
}

std::string rangeText(const ComparedRow& row, const Side& side) {
  // Otherwise the text gives the median, then the range from low to high and how many runs hold
  // the figure.
  if (side.values.empty()) return "not in these runs";
  return valueText(row, side.median) + "  (" + valueText(row, side.low) + " .. " +
         valueText(row, side.high) + ", " + std::to_string(side.values.size()) +
         (side.values.size() == 1 ? " run)" : " runs)");
}

void setsText(const Runs& a, const Runs& b, const std::vector<ComparedRow>& rows,
              std::ostream& out) {
  // Each run is listed with its file name and its description, both cut to fit.
  for (const auto& [name, runs] : {std::pair{"A", &a}, std::pair{"B", &b}}) {
    out << name << ": " << runs->size() << (runs->size() == 1 ? " run" : " runs") << "\n";
    for (const ResultsRun* run : *runs) {
      std::string line = runLine(*run);
      // runLine's break and indent become "; ", which keeps each run's description on one line.
      line.replace(line.find("\n   "), 4, "; ");
      out << "   " << printable(run->file, 76) << "\n     " << printable(line, 74) << "\n";
    }
  }
  out << "Each figure: the median of each side's runs, their range, and the ratio of\n"
         "medians B/A. A verdict says \"faster\" or \"slower\" only when the two sides'\n"
         "ranges do not overlap and that is unlikely by chance (at most "
      << kLargestChance * 100
      << "%:\n"
         "2 / C(n+m, n) for n and m runs); CV and Jain get no verdict.\n";
  std::string group;
  for (const ComparedRow& row : rows) {
    if (row.group != group) {
      group = row.group;
      out << "\n" << group << "\n";
    }
    const Side sideA = sideOf(row.a);
    const Side sideB = sideOf(row.b);
    // Rows that no run holds are skipped. Host and worker rows never reach this point, because
    // they are built only for pairs.
    if (sideA.values.empty() && sideB.values.empty()) continue;
    out << "  " << printable(row.label, 76) << "\n"
        << "      A    " << rangeText(row, sideA) << "\n"
        << "      B    " << rangeText(row, sideB) << "\n";
    // No ratio or verdict is printed when a side lacks the figure, nor for the worker count.
    if (!sideA.values.empty() && !sideB.values.empty() && row.statistic != "workers") {
      const Verdict verdict = judgeSets(row, sideA, sideB);
      out << "      B/A  " << ratioText(ratioOf(sideA.median, sideB.median))
          << (verdict.words.empty() ? "" : "  " + verdict.words) << "\n";
    }
  }
}

Json numberJson(double value) {
  // JSON has no NaN or infinity, so those become null.
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// values keeps NaN entries as null, so each position still matches a run in the side's run list.
Json sideJson(const Side& side, const std::vector<double>& all) {
  Json values = Json::array();
  for (double value : all) values.push_back(numberJson(value));
  return {{"values", values},
          {"median", numberJson(side.median)},
          {"min", numberJson(side.low)},
          {"max", numberJson(side.high)}};
}

// An empty host or start time becomes null rather than an empty string.
Json runsJson(const Runs& runs) {
  Json list = Json::array();
  for (const ResultsRun* run : runs) {
    list.push_back(
        {{"file", run->file},
         {"host", run->origin.host.empty() ? Json(nullptr) : Json(run->origin.host)},
         {"started", run->origin.started.empty() ? Json(nullptr) : Json(run->origin.started)},
         {"processes", run->processes},
         {"complete", run->complete()}});
  }
  return list;
}

// A pair uses the threshold test; sets use the range test, which ignores the threshold.
Verdict judge(const ComparedRow& row, const Side& a, const Side& b, bool pair, double threshold) {
  return pair ? judgePair(row, a, b, threshold) : judgeSets(row, a, b);
}

}  // namespace

void compareRunSets(const Runs& a, const Runs& b, const CompareOptions& options,
                    std::ostream& out) {
  // The same rows feed every output form.
  const std::vector<ComparedRow> rows = RowBuilder(a, b).build();
  // A pair means exactly one run on each side; it decides both the text layout and which test
  // gives the verdicts.
  const bool pair = a.size() == 1 && b.size() == 1;
  if (options.output == CompareOutput::Text) {
    if (pair) {
      pairText(*a[0], *b[0], rows, options.threshold, out);
    } else {
      setsText(a, b, rows, out);
    }
    return;
  }
  // CSV writes its header, then one line per row as the rows are read; JSON gathers the rows and
  // writes them as one document at the end.
  if (options.output == CompareOutput::Csv) {
    out << "measurement,scope,statistic,rank,host,unit,a_median,a_min,a_max,a_runs,b_median,"
           "b_min,b_max,b_runs,ratio,significant,verdict\n";
  }
  Json figures = Json::array();
  for (const ComparedRow& row : rows) {
    const Side sideA = sideOf(row.a);
    const Side sideB = sideOf(row.b);
    // Rows that no run holds appear in neither the CSV nor the JSON.
    if (sideA.values.empty() && sideB.values.empty()) continue;
    const Verdict verdict = judge(row, sideA, sideB, pair, options.threshold);
    const double ratio = ratioOf(sideA.median, sideB.median);
    if (options.output == CompareOutput::Csv) {
      out << traitsOf(row.measurement).key << ',' << scopeKey(row.scope) << ',' << row.statistic
          << ',' << (row.rank >= 0 ? std::to_string(row.rank) : "") << ',' << csvField(row.host)
          << ',' << row.unit << ',' << csvNumber(sideA.median) << ',' << csvNumber(sideA.low) << ','
          << csvNumber(sideA.high) << ',' << sideA.values.size() << ',' << csvNumber(sideB.median)
          << ',' << csvNumber(sideB.low) << ',' << csvNumber(sideB.high) << ','
          << sideB.values.size() << ',' << csvNumber(ratio) << ','
          << (verdict.significant ? "true" : "false") << ',' << csvField(verdict.words) << "\n";
    } else {
      figures.push_back({{"measurement", traitsOf(row.measurement).key},
                         {"scope", scopeKey(row.scope)},
                         {"statistic", row.statistic},
                         {"rank", row.rank >= 0 ? Json(row.rank) : Json(nullptr)},
                         {"host", row.host.empty() ? Json(nullptr) : Json(row.host)},
                         {"unit", row.unit},
                         {"a", sideJson(sideA, row.a)},
                         {"b", sideJson(sideB, row.b)},
                         {"ratio", numberJson(ratio)},
                         {"significant", verdict.significant},
                         {"verdict", verdict.words},
                         {"note", row.note}});
    }
  }
  if (options.output == CompareOutput::Json) {
    // The document names the test behind its verdicts and records the threshold, even for sets,
    // which ignore it.
    const Json document = {
        {"format", "quelvaric-report comparison"},
        {"format_version", kComparisonFormatVersion},
        {"tool_version", kVersion},
        {"test", pair ? "threshold and within-run spread" : "ranges apart, chance at most 0.05"},
        {"threshold", options.threshold},
        {"a", runsJson(a)},
        {"b", runsJson(b)},
        {"figures", figures}};
    out << jsonText(document);
  }
}

}  // namespace quelvaric::analysis
