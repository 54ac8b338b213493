// The chart of a comparison of two sets: for each measurement, each run of
// a side beside the side's median and range, and the figure's verdict.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tool/charts/gnuplot_scripts.h"
#include "tool/charts/script_parts.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

std::string runCount(std::size_t runs) {
  return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

// The figure a Sides panel compares: the workers' total where the runs
// have the phase, else the single-node rate.
const ComparedRow* sidesFigure(const Comparison& comparison, Measurement m) {
  const ComparedRow* single = nullptr;
  for (const ComparedRow& row : comparison.rows) {
    if (row.measurement != m) continue;
    if (row.scope == Scope::Workers && row.statistic == "total") {
      const auto defined = [](const std::vector<double>& values) {
        return std::any_of(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
      };
      if (defined(row.a) || defined(row.b)) return &row;
    }
    if (row.scope == Scope::SingleNode) single = &row;
  }
  return single;
}

// Each run of a side as a dot, spread a little sideways so that equal
// figures stay apart; a run whose figure includes a failed measurement as
// a cross. The bar is the median of the others, the whiskers their range.
// What a Sides panel's figure came to: a set's verdict with its interval,
// or a pair's ratio.
std::string verdictLine(const Comparison& comparison, const ComparedRow& row) {
  const Verdict& verdict = comparison.judge(row);
  if (!comparison.pair()) {
    std::string line = verdict.words;
    if (verdict.decided != verdict.change) line += ", not kept by the control";
    return line;
  }
  if (std::isnan(verdict.estimate)) return "";
  char line[64];
  std::snprintf(line, sizeof line, "B/A %.3f%s", verdict.estimate,
                verdict.significant() ? ", marked" : "");
  return line;
}

void sidesPanel(const Comparison& comparison, Measurement m, std::ostream& script) {
  const MeasurementTraits& info = traitsOf(m);
  const ComparedRow* row = sidesFigure(comparison, m);
  const std::string data = std::string("$") + info.key;
  const Side sides[2] = {sideOf(row->a, row->failedA), sideOf(row->b, row->failedB)};
  HealthyScale scale;
  scale.addAll(sides[0].values);
  scale.addAll(sides[1].values);
  script << data << "_sides << EOD\n";
  bool anyFailed = false;
  bool aboveScale = false;
  for (int side = 0; side < 2; ++side) {
    // Failed runs are drawn apart, never in the median and range.
    const Side& summary = sides[side];
    script << side + 1 << ' ' << gnuplotNumber(summary.median) << ' ' << gnuplotNumber(summary.low)
           << ' ' << gnuplotNumber(summary.high) << ' '
           << dataLabel(std::string(side == 0 ? "A" : "B") + ", " +
                        std::to_string(summary.values.size()) +
                        (summary.failed > 0
                             ? " of " + runCount(summary.values.size() + summary.failed)
                             : (summary.values.size() == 1 ? " run" : " runs")))
           << '\n';
  }
  script << "EOD\n" << data << "_runs << EOD\n";
  for (int side = 0; side < 2; ++side) {
    const std::vector<double>& values = side == 0 ? row->a : row->b;
    const std::vector<bool>& failed = side == 0 ? row->failedA : row->failedB;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const bool isFailed = i < failed.size() && failed[i];
      anyFailed = anyFailed || isFailed;
      aboveScale = aboveScale || (isFailed && scale.clips(values[i]));
      const double x =
          side + 1.25 + 0.2 * double(i) / double(std::max<std::size_t>(values.size(), 1));
      script << gnuplotNumber(x) << ' ' << gnuplotNumber(isFailed ? NAN : values[i]) << ' '
             << gnuplotNumber(isFailed ? scale.placed(values[i]) : NAN) << '\n';
    }
  }
  const std::string what = row->scope == Scope::SingleNode ? "single node" : "total of the workers";
  const std::string verdict = verdictLine(comparison, *row);
  script << "EOD\n"
         << scale.range() << "set title " << gnuplotString(std::string(info.title) + ": " + what)
         << (verdict.empty() ? "" : " . \"\\n\" . " + gnuplotString(printable(verdict, 90))) << '\n'
         << "set ylabel " << gnuplotString(info.unit().shown) << '\n'
         << "set xrange [0.4:2.8]\n"
         << "plot " << data << "_sides using 1:2:xticlabels(5) with boxes lc rgb '#9ab6e6' "
         << "title 'median', " << data << "_sides using 1:2:3:4 with yerrorbars pt -1 lw 1.5 "
         << "lc rgb '#333333' title 'range', " << data
         << "_runs using 1:2 with points pt 7 ps 1 lc rgb '#4878d0' title 'each run'";
  if (anyFailed) {
    script << ", " << data << "_runs using 1:3 with points pt 2 ps 1.5 lc rgb '#d65f5f' title "
           << failedTitle("failed measurement, left out", aboveScale);
  }
  script << '\n';
}

}  // namespace

std::string sidesScript(const Comparison& comparison, ChartFormat format,
                        const std::string& outputPath) {
  ScriptTexts texts;
  const std::string output = texts(outputPath);
  std::ostringstream script;
  script << "set style fill solid 0.8 border -1\n"
         << "set boxwidth 0.5 absolute\n"
         << "set grid ytics\n"
         << kKeyOutside << "set yrange [0:*]\n"
         << "set offsets 0, 0, graph 0.05, 0\n"
         << "unset xlabel\n";
  for (Measurement m : kMeasurements) {
    if (sidesFigure(comparison, m)) {
      sidesPanel(comparison, m, script);
    } else {
      missingPanel(m, script);
    }
  }
  script << "unset multiplot\n";
  const std::string title =
      gnuplotString("Quelvaric: set A (" + runCount(comparison.a.size()) + ") against set B (" +
                    runCount(comparison.b.size()) + ")");
  return scriptStart(texts, format, kPanelRows * kRowHeight, output, title) + script.str();
}

}  // namespace quelvaric::tool
