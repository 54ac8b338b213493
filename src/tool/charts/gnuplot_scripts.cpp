#include "tool/charts/gnuplot_scripts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tool/statistics/host_labels.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

constexpr std::size_t kMostLabelledTicks = 24;

// Keys under each panel, clear of the axes, the bars, the lines and the
// panels around it.
constexpr const char* kKeyOutside = "set key outside below center horizontal samplen 2\n";

// One panel per measurement, two to a row, each row this many pixels high.
constexpr int kPanelColumns = 2;
constexpr int kPanelRows = (kMeasurementCount + kPanelColumns - 1) / kPanelColumns;
constexpr int kRowHeight = 400;

// The start of a multiplot with a panel for every measurement.
std::string panelLayout() {
  return "set multiplot layout " + std::to_string(kPanelRows) + "," +
         std::to_string(kPanelColumns) + " title ";
}

// A gnuplot string in double quotes, a backslash and a double quote
// escaped. (In single quotes, where '' stands for a quote, gnuplot reads a
// text that starts with a quote, such as a host named 'c', as an empty
// string and a stray token.)
std::string gnuplotString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string gnuplotNumber(double value) {
  if (!std::isfinite(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A label in a data block: in double quotes, where a double quote cannot
// stand, so it becomes a single one.
std::string dataLabel(const std::string& text) {
  std::string label = printable(text, 60);
  std::replace(label.begin(), label.end(), '"', '\'');
  return "\"" + label + "\"";
}

// A panel's y axis, from 0 to a little above its highest figure of work
// that was done. A failed measurement's figure (the tenfold total of a
// worker whose writes failed) never sets it, or it would flatten every
// other; one above the axis is drawn at its top and said to be.
class HealthyScale {
 public:
  void add(double value) {
    if (std::isfinite(value)) top_ = std::max(top_, value);
  }
  template <typename Values>
  void addAll(const Values& values) {
    for (double value : values) add(value);
  }
  std::string range() const {
    return top_ > 0 ? "set yrange [0:" + gnuplotNumber(limit()) + "]\n" : "set yrange [0:*]\n";
  }
  // A failed figure where the panel draws it.
  double placed(double failed) const { return clips(failed) ? limit() : failed; }
  bool clips(double failed) const { return top_ > 0 && std::isfinite(failed) && failed > limit(); }

 private:
  double limit() const { return top_ * 1.1; }
  double top_ = 0;
};

// The title of the failed figures, with a word where one lies above the
// axis.
std::string failedTitle(const char* what, bool aboveScale) {
  return gnuplotString(std::string(what) + (aboveScale ? ", cut at the top" : ""));
}

// Colours of hosts, in the order of each host's lowest rank; more hosts
// than colours reuse them.
constexpr const char* kHostColours[] = {"#4878d0", "#ee854a", "#6acc64", "#956cb4", "#8c613c",
                                        "#dc7ec0", "#797979", "#d5bb67", "#82c6e2", "#d65f5f"};
constexpr std::size_t kHostColourCount = std::size(kHostColours);
// Beyond this many workers, bars give way to each host's sorted rates.
constexpr std::size_t kMostBars = 64;
// Hosts named in a panel's key.
constexpr std::size_t kMostHostsInKey = 10;

std::vector<std::string> hostsInRankOrder(const std::vector<WorkerFigure>& workers) {
  std::vector<std::string> hosts;
  for (const WorkerFigure& worker : workers) {
    if (std::find(hosts.begin(), hosts.end(), worker.host) == hosts.end()) {
      hosts.push_back(worker.host);
    }
  }
  return hosts;
}

std::size_t hostIndex(const std::vector<std::string>& hosts, const std::string& host) {
  return static_cast<std::size_t>(std::find(hosts.begin(), hosts.end(), host) - hosts.begin());
}

// A gnuplot colour for each host: line types 1 to 10.
void defineHostColours(std::ostream& script) {
  for (std::size_t i = 0; i < kHostColourCount; ++i) {
    script << "set linetype " << i + 1 << " lc rgb '" << kHostColours[i] << "'\n";
  }
}

std::string hostKeyEntries(const std::vector<std::string>& hosts, const char* style) {
  std::string entries;
  if (hosts.size() > kMostHostsInKey) return entries;
  const HostLabels labels(hosts, 30);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    entries += ", NaN with " + std::string(style) + " lt " +
               std::to_string(i % kHostColourCount + 1) + " title " +
               gnuplotString(labels(hosts[i]));
  }
  return entries;
}

std::string singleNodeLine(const StudiedRun& run, Measurement m) {
  const std::optional<Figure>& single = run.singleNode[index(m)];
  if (!single || !std::isfinite(shownRate(m, *single))) return "";
  return ", " + gnuplotNumber(shownRate(m, *single)) +
         " with lines lw 2 dt 2 lc rgb '#d65f5f' title 'single node'";
}

// A bar per worker, coloured by its host and labelled with its rank and,
// for a few workers, its host. Columns: rank, rate of a measurement that
// went well or NaN, rate of a failed one or NaN, host colour, label.
void workerBars(const StudiedRun& run, Measurement m, const std::string& data,
                std::ostream& script) {
  const ClusterPhaseResult& phase = run.cluster[index(m)];
  const std::vector<std::string> hosts = hostsInRankOrder(phase.workers);
  const bool fewWorkers = phase.workers.size() <= 12;
  const HostLabels labels(hosts, 14);
  const std::optional<Figure>& single = run.singleNode[index(m)];
  HealthyScale scale;
  if (single) scale.add(shownRate(m, *single));
  for (const WorkerFigure& worker : phase.workers) {
    if (!worker.failed()) scale.add(shownRate(m, worker.figure));
  }
  bool anyFailed = false;
  bool aboveScale = false;
  script << data << " << EOD\n";
  for (const WorkerFigure& worker : phase.workers) {
    const double shown = shownRate(m, worker.figure);
    const std::string rate = gnuplotNumber(worker.failed() ? scale.placed(shown) : shown);
    aboveScale = aboveScale || (worker.failed() && scale.clips(shown));
    const std::string label =
        std::to_string(worker.rank) + (fewWorkers ? " " + labels(worker.host) : "");
    script << worker.rank << ' ' << (worker.failed() ? "NaN " + rate : rate + " NaN") << ' '
           << hostIndex(hosts, worker.host) % kHostColourCount + 1 << ' ' << dataLabel(label)
           << '\n';
    anyFailed = anyFailed || worker.failed();
  }
  script << "EOD\n"
         << scale.range() << "set xrange [0.5:" << phase.workers.size() + 0.5 << "]\n"
         << "set xlabel " << (fewWorkers ? "'worker rank and host'" : "'worker rank'") << "\n"
         << (phase.workers.size() <= kMostLabelledTicks ? "" : "set xtics autofreq\n")
         << (fewWorkers ? "set xtics rotate by -25 left\n" : "") << "plot " << data
         << " using 1:2:4" << (phase.workers.size() <= kMostLabelledTicks ? ":xticlabels(5)" : "")
         << " with boxes lc variable notitle";
  if (anyFailed) {
    script << ", " << data << " using 1:3 with boxes fs pattern 4 lc rgb '#999999' title "
           << failedTitle("failed (see warnings)", aboveScale);
  }
  script << hostKeyEntries(hosts, "boxes") << singleNodeLine(run, m) << '\n';
}

// Many workers: each worker's rate in ascending order, a point coloured by
// its host, so that slow hosts and stragglers show at the left.
void sortedRates(const StudiedRun& run, Measurement m, const std::string& data,
                 std::ostream& script) {
  const ClusterPhaseResult& phase = run.cluster[index(m)];
  const std::vector<std::string> hosts = hostsInRankOrder(phase.workers);
  std::vector<const WorkerFigure*> sorted;
  for (const WorkerFigure& worker : phase.workers) sorted.push_back(&worker);
  std::stable_sort(sorted.begin(), sorted.end(), [m](auto* x, auto* y) {
    return shownRate(m, x->figure) < shownRate(m, y->figure);
  });
  HealthyScale scale;
  const std::optional<Figure>& single = run.singleNode[index(m)];
  if (single) scale.add(shownRate(m, *single));
  for (const WorkerFigure* worker : sorted) {
    if (!worker->failed()) scale.add(shownRate(m, worker->figure));
  }
  script << data << " << EOD\n";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const WorkerFigure& worker = *sorted[i];
    const double rate = shownRate(m, worker.figure);
    script << i + 1 << ' ' << gnuplotNumber(worker.failed() ? scale.placed(rate) : rate) << ' '
           << (worker.failed() ? 0 : hostIndex(hosts, worker.host) % kHostColourCount + 1) << '\n';
  }
  script << "EOD\n"
         << scale.range() << "set xrange [0:" << sorted.size() + 1 << "]\n"
         << "set xtics autofreq\n"
         << "set xlabel 'workers, slowest first'\n"
         << "plot " << data << " using 1:2:3 with points pt 7 ps 0.6 lc variable notitle"
         << hostKeyEntries(hosts, "points pt 7") << singleNodeLine(run, m) << '\n';
}

void phasePanel(const StudiedRun& run, Measurement m, std::ostream& script) {
  const MeasurementTraits& info = traitsOf(m);
  script << "set title " << gnuplotString(info.title) << '\n'
         << "set ylabel " << gnuplotString(info.unit().shown) << '\n';
  const std::string data = std::string("$") + info.key;
  if (run.cluster[index(m)].workers.size() > kMostBars) {
    sortedRates(run, m, data, script);
  } else {
    workerBars(run, m, data, script);
  }
  script << "set xtics autofreq norotate\n";
}

// A run of one process: its single-node figure, one bar per panel.
void singleNodePanel(const StudiedRun& run, Measurement m, std::ostream& script) {
  const MeasurementTraits& info = traitsOf(m);
  const std::optional<Figure>& single = run.singleNode[index(m)];
  script << "set title " << gnuplotString(info.title) << '\n'
         << "set ylabel " << gnuplotString(info.unit().shown) << '\n'
         << "set xrange [0.5:1.5]\n"
         << "set xtics ('single node' 1)\n"
         << "unset xlabel\n"
         << "plot '+' using (1):(" << gnuplotNumber(single ? shownRate(m, *single) : NAN)
         << ") every ::0::0 with boxes lc rgb '#4878d0' notitle\n"
         << "set xtics autofreq\n";
}

// The panel of a phase that the file does not hold says so. The phases a
// file cut short lacks are always the last ones, so nothing is drawn after.
void missingPanel(Measurement m, std::ostream& script) {
  script << "set title " << gnuplotString(traitsOf(m).title) << '\n'
         << "set label 1 'not in the file' at graph 0.5, 0.5 center\n"
         << "unset border\nunset tics\nunset xlabel\nunset ylabel\nunset grid\nset key off\n"
         << "plot [0:1] [0:1] NaN notitle\n"
         << "unset label 1\n";
}

std::string terminalLine(ChartFormat format, int height) {
  // Texts are drawn as they are: host names such as rack_07 are no
  // markup for subscripts.
  return format == ChartFormat::Svg
             ? "set terminal svg size 1200," + std::to_string(height) +
                   " dynamic noenhanced font 'Sans,12' background rgb 'white'\n"
             : "set terminal pngcairo size 1200," + std::to_string(height) +
                   " noenhanced font 'Sans,11' background rgb 'white'\n";
}

// "node07, 2026-12-13 02:09:34, 4 processes", or what of it is known.
std::string runTitle(const StudiedRun& run) {
  std::string title;
  if (!run.origin.host.empty()) {
    std::string started = run.origin.started;
    std::replace(started.begin(), started.end(), 'T', ' ');
    title = printable(run.origin.host, 40) + ", " + started + ", ";
  }
  return title + std::to_string(run.processes) + (run.processes == 1 ? " process" : " processes");
}

// The day all dated runs started on, or "" when they span several.
std::string sharedDay(const Runs& runs) {
  std::string day;
  for (const StudiedRun* run : runs) {
    const std::string started = run->origin.started.substr(0, 10);
    if (started.empty()) continue;
    if (!day.empty() && day != started) return "";
    day = started;
  }
  return day;
}

// When a run started and its size, short enough to stand upright under
// its bar: "02:09:34, 5 proc." on a shared day, "12-13 02:09, 5 proc."
// otherwise.
std::string runLabel(const StudiedRun& run, std::size_t position, bool onSharedDay) {
  std::string label = "run " + std::to_string(position + 1);
  if (run.origin.started.size() >= 19) {
    label = onSharedDay ? run.origin.started.substr(11)
                        : run.origin.started.substr(5, 5) + " " + run.origin.started.substr(11, 5);
  }
  return label + ", " + std::to_string(run.processes) + " proc.";
}

// Whether the run's total of the phase includes a failed measurement.
bool totalIncludesFailure(const StudiedRun& run, Measurement m) {
  const std::optional<PhaseStatistics>& statistics = run.phase(m);
  return statistics && statistics->failedWorkers > 0;
}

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

// Several runs: each run's total (bars) and single-node rate (points),
// one group per run in the order given.
void runsPanel(const Runs& runs, Measurement m, std::ostream& script) {
  const MeasurementTraits& info = traitsOf(m);
  const std::string data = std::string("$") + info.key;
  const std::string day = sharedDay(runs);
  HealthyScale scale;
  for (const StudiedRun* run : runs) {
    const auto& summary = run->cluster[index(m)].summary;
    const std::optional<Figure>& single = run->singleNode[index(m)];
    if (summary && !totalIncludesFailure(*run, m)) scale.add(shownTotal(m, *summary));
    if (single) scale.add(shownRate(m, *single));
  }
  bool anyFailed = false;
  bool aboveScale = false;
  script << data << " << EOD\n";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const StudiedRun& run = *runs[i];
    const auto& summary = run.cluster[index(m)].summary;
    const std::optional<Figure>& single = run.singleNode[index(m)];
    const double total = summary ? shownTotal(m, *summary) : NAN;
    const bool failed = totalIncludesFailure(run, m);
    anyFailed = anyFailed || failed;
    aboveScale = aboveScale || (failed && scale.clips(total));
    script << i + 1 << ' ' << gnuplotNumber(failed ? NAN : total) << ' '
           << gnuplotNumber(single ? shownRate(m, *single) : NAN) << ' '
           << dataLabel(runLabel(run, i, !day.empty())) << ' '
           << gnuplotNumber(failed ? scale.placed(total) : NAN) << '\n';
  }
  script << "EOD\n"
         << scale.range() << "set title " << gnuplotString(info.title) << '\n'
         << "set ylabel " << gnuplotString(info.unit().shown) << '\n'
         << "set xrange [0.5:" << runs.size() + 0.5 << "]\n"
         << (day.empty() ? "unset xlabel\n" : "set xlabel 'started on " + day + "'\n")
         << "set xtics rotate by 90 right\n"
         << "plot " << data << " using 1:2"
         << (runs.size() <= kMostLabelledTicks ? ":xticlabels(4)" : "")
         << " with boxes lc rgb '#4878d0' title 'total of the workers', " << data
         << " using 1:3 with points pt 7 ps 1.2 lc rgb '#d65f5f' title 'single node'";
  if (anyFailed) {
    script << ", " << data << " using 1:5 with boxes fs pattern 4 lc rgb '#999999' title "
           << failedTitle("failed measurement", aboveScale);
  }
  script << "\nset xtics autofreq norotate\n";
}

// Colours of the job sizes' lines, apart from the single node's red.
constexpr const char* kSizeColours[] = {"#4878d0", "#6acc64", "#956cb4", "#ee854a",
                                        "#8c613c", "#dc7ec0", "#797979", "#82c6e2"};

// One phase over time: a line of totals per job size (runs of different
// sizes are not alike), the single-node rate, and the totals that include
// a failed measurement as crosses outside every line.
// The set each run of a comparison belongs to, "A" or "B"; empty for a
// trend of runs alone.
using SideNames = std::map<const StudiedRun*, std::string>;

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
    if (single) scale.add(shownRate(m, *single));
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
    script << run->origin.started << ' ' << gnuplotNumber(single ? shownRate(m, *single) : NAN)
           << ' ' << gnuplotNumber(failed ? scale.placed(total) : NAN) << ' '
           << dataLabel(side == sides.end() ? "" : side->second) << ' ' << gnuplotNumber(sideAt)
           << '\n';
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
  if (!sides.empty()) {
    script << ", " << data << " using 1:5:4 with labels offset 0,1 font ',11' notitle";
  }
  script << '\n';
}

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

std::string chartScript(const Runs& runs, ChartFormat format, const std::string& outputPath) {
  std::ostringstream script;
  const StudiedRun& first = *runs.front();
  std::string title;
  if (runs.size() > 1) {
    title = "Quelvaric: each run's total and single-node rate, " + std::to_string(runs.size()) +
            " runs";
  } else if (first.workerCount() == 0) {
    title = "Quelvaric: the single-node rates of " + runTitle(first);
  } else {
    title = "Quelvaric: each worker's rate and the single-node rate, " + runTitle(first);
  }
  // Several runs: room for their labels under the bars.
  const int rowHeight = runs.size() > 1 ? kRowHeight + 100 : kRowHeight;
  script << terminalLine(format, kPanelRows * rowHeight) << "set output "
         << gnuplotString(outputPath) << '\n'
         << panelLayout() << gnuplotString(title) << " font ',14'\n"
         << "set style fill solid 0.8 border -1\n"
         << "set boxwidth 0.7 absolute\n"
         << "set grid ytics\n"
         << kKeyOutside << "set yrange [0:*]\n"
         << "set offsets 0, 0, graph 0.05, 0\n";
  defineHostColours(script);
  for (Measurement m : kMeasurements) {
    if (runs.size() > 1) {
      runsPanel(runs, m, script);
    } else if (first.workerCount() == 0) {
      singleNodePanel(first, m, script);
    } else if (first.hasClusterPhase(m)) {
      phasePanel(first, m, script);
    } else {
      missingPanel(m, script);
    }
  }
  script << "unset multiplot\n";
  return script.str();
}

std::string trendScript(const Runs& runs, ChartFormat format, const std::string& outputPath,
                        const Comparison* comparison) {
  std::ostringstream script;
  script << terminalLine(format, kPanelRows * kRowHeight) << "set output "
         << gnuplotString(outputPath) << '\n'
         << panelLayout()
         << gnuplotString("Quelvaric: each phase's total and the single-node rate over " +
                          std::to_string(runs.size()) + " runs")
         << " font ',14'\n"
         << "set grid xtics ytics\n"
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
  for (Measurement m : kMeasurements) trendPanel(runs, sizes, m, sides, script);
  script << "unset multiplot\n";
  return script.str();
}

std::string sidesScript(const Comparison& comparison, ChartFormat format,
                        const std::string& outputPath) {
  std::ostringstream script;
  script << terminalLine(format, kPanelRows * kRowHeight) << "set output "
         << gnuplotString(outputPath) << '\n'
         << panelLayout()
         << gnuplotString("Quelvaric: set A (" + runCount(comparison.a.size()) +
                          ") against set B (" + runCount(comparison.b.size()) + ")")
         << " font ',14'\n"
         << "set style fill solid 0.8 border -1\n"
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
  return script.str();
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
