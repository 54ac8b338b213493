// The trend: each phase's total over the runs' start times, a line per job
// size, and the single-node rate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <sstream>

#include "tool/charts/gnuplot_scripts.h"
#include "tool/charts/script_parts.h"

namespace quelvaric::tool {
namespace {

// Seconds since an arbitrary start of a "YYYY-MM-DDTHH:MM:SS" time, for
// differences only.
double secondsOf(const std::string& started) {
  std::tm time{};
  if (std::sscanf(started.c_str(), "%d-%d-%dT%d:%d:%d", &time.tm_year, &time.tm_mon, &time.tm_mday,
                  &time.tm_hour, &time.tm_min, &time.tm_sec) != 6) {
    return 0;
  }
  time.tm_year -= 1900;
  time.tm_mon -= 1;
  time.tm_isdst = 0;
  return static_cast<double>(std::mktime(&time));
}

// A round step between labelled times: about five over the span.
double timeStep(double span) {
  constexpr double kSteps[] = {1,     2,     5,      10,     15,      30,      60,      120,
                               300,   600,   900,    1800,   3600,    7200,    10800,   21600,
                               43200, 86400, 172800, 604800, 1209600, 2592000, 7776000, 31536000};
  for (double step : kSteps) {
    if (span / step <= 6) return step;
  }
  return std::ceil(span / 5 / 31536000) * 31536000;
}

// Labelled times at round steps, the date with them whenever the runs
// start on different days (across midnight too), the seconds only when
// the step is less than a minute.
std::string timeAxis(const std::string& first, const std::string& last) {
  const double span = secondsOf(last) - secondsOf(first);
  const bool days = first.substr(0, 10) != last.substr(0, 10);
  const double step = timeStep(span);
  const char* clock = step < 60 ? "%H:%M:%S" : "%H:%M";
  std::string axis = std::string("set format x \"") + (days ? "%Y-%m-%d\\n" : "") + clock + "\"\n";
  if (span > 0) axis += "set xtics " + gnuplotNumber(step) + " rotate by 90 right\n";
  return axis;
}

// Colours of the job sizes' lines, apart from the single node's red.
constexpr const char* kSizeColours[] = {"#4878d0", "#6acc64", "#956cb4", "#ee854a",
                                        "#8c613c", "#dc7ec0", "#797979", "#82c6e2"};

// The set each run of a comparison belongs to, "A" or "B"; empty for a
// trend of runs alone.
using SideNames = std::map<const StudiedRun*, std::string>;

// One phase over time: a line of totals per job size (runs of different
// sizes are not alike), the single-node rate, and the totals that include
// a failed measurement as crosses outside every line.
void trendPanel(const Runs& runs, const std::set<int>& sizes, Measurement m, const SideNames& sides,
                std::ostream& script) {
  const MeasurementTraits& info = traitsOf(m);
  const std::string data = std::string("$") + info.key;
  std::string plots;
  std::size_t colour = 0;
  HealthyScale scale;
  for (const StudiedRun* run : runs) {
    const auto& summary = run->cluster[index(m)].summary;
    const std::optional<Figure>& single = run->singleNode[index(m)];
    if (summary && !totalIncludesFailure(*run, m)) scale.add(shownTotal(m, *summary));
    if (single && !run->singleNodeFailed(m)) scale.add(shownRate(m, *single));
  }
  for (int size : sizes) {
    const std::string block = data + "_" + std::to_string(size);
    script << block << " << EOD\n";
    for (const StudiedRun* run : runs) {
      const auto& summary = run->cluster[index(m)].summary;
      if (run->processes != size || !summary || totalIncludesFailure(*run, m)) continue;
      script << run->origin.started << ' ' << gnuplotNumber(shownTotal(m, *summary)) << '\n';
    }
    script << "EOD\n";
    if (size > 1) {
      plots += block + " using 1:2 with linespoints pt 7 lc rgb '" +
               kSizeColours[colour++ % std::size(kSizeColours)] + "' title 'total, " +
               std::to_string(size) + " processes', ";
    }
  }
  script << data << " << EOD\n";
  bool anyFailed = false;
  bool anySingleFailed = false;
  bool aboveScale = false;
  for (const StudiedRun* run : runs) {
    const auto& summary = run->cluster[index(m)].summary;
    const std::optional<Figure>& single = run->singleNode[index(m)];
    const bool failed = summary && totalIncludesFailure(*run, m);
    anyFailed = anyFailed || failed;
    aboveScale = aboveScale || (failed && scale.clips(shownTotal(m, *summary)));
    // Where a run's side is written: over its total, or its single-node
    // rate when it has none.
    const double total = summary ? shownTotal(m, *summary) : NAN;
    const double sideAt = summary  ? (failed ? scale.placed(total) : total)
                          : single ? shownRate(m, *single)
                                   : NAN;
    const auto side = sides.find(run);
    const double singleRate = single ? shownRate(m, *single) : NAN;
    const bool singleFailed = run->singleNodeFailed(m);
    anySingleFailed = anySingleFailed || singleFailed;
    aboveScale = aboveScale || (singleFailed && scale.clips(singleRate));
    script << run->origin.started << ' ' << gnuplotNumber(singleFailed ? NAN : singleRate) << ' '
           << gnuplotNumber(failed ? scale.placed(total) : NAN) << ' '
           << dataLabel(side == sides.end() ? "" : side->second) << ' ' << gnuplotNumber(sideAt)
           << ' ' << gnuplotNumber(singleFailed ? scale.placed(singleRate) : NAN) << '\n';
  }
  script << "EOD\n"
         << scale.range() << "set title " << gnuplotString(info.title) << '\n'
         << "set ylabel " << gnuplotString(info.unit().shown) << '\n'
         << "plot " << plots << data
         << " using 1:2 with linespoints pt 5 dt 2 lc rgb '#d65f5f' title 'single node'";
  if (anyFailed) {
    script << ", " << data << " using 1:3 with points pt 2 ps 1.5 lc rgb '#555555' title "
           << failedTitle("failed measurement", aboveScale);
  }
  if (anySingleFailed) {
    script << ", " << data << " using 1:6 with points pt 2 ps 1.5 lc rgb '#999999' title "
           << failedTitle("single node, failed", aboveScale);
  }
  if (!sides.empty()) {
    script << ", " << data << " using 1:5:4 with labels offset 0,1 font ',11' notitle";
  }
  script << '\n';
}

}  // namespace

std::string trendScript(const Runs& runs, ChartFormat format, const std::string& outputPath,
                        const Comparison* comparison) {
  ScriptTexts texts;
  const std::string output = texts(outputPath);
  std::ostringstream panels;
  panels << "set grid xtics ytics\n"
         << kKeyOutside << "set yrange [0:*]\n"
         << "set offsets graph 0.02, graph 0.02, graph 0.05, 0\n"
         << "set xdata time\n"
         << "set timefmt '%Y-%m-%dT%H:%M:%S'\n"
         << timeAxis(runs.front()->origin.started, runs.back()->origin.started);
  std::set<int> sizes;
  for (const StudiedRun* run : runs) sizes.insert(run->processes);
  SideNames sides;
  if (comparison != nullptr) {
    for (const StudiedRun* run : comparison->a) sides[run] = "A";
    for (const StudiedRun* run : comparison->b) sides[run] = sides.count(run) ? "A, B" : "B";
  }
  for (Measurement m : kMeasurements) trendPanel(runs, sizes, m, sides, panels);
  panels << "unset multiplot\n";
  const std::string title =
      gnuplotString("Quelvaric: each phase's total and the single-node rate over " +
                    std::to_string(runs.size()) + " runs");
  return scriptStart(texts, format, kPanelRows * kRowHeight, output, title) + panels.str();
}

Runs datedRuns(const Runs& runs) {
  Runs dated;
  for (const StudiedRun* run : runs) {
    if (!run->origin.started.empty()) dated.push_back(run);
  }
  std::stable_sort(dated.begin(), dated.end(),
                   [](auto* x, auto* y) { return x->origin.started < y->origin.started; });
  return dated;
}

}  // namespace quelvaric::tool
