// The chart of runs: of one run, a panel per measurement with a bar per
// worker (each host's sorted rates for many workers) and a line at the
// single-node rate, or the single-node figures of a run of one process; of
// several runs, each run's total and single-node rate.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "tool/charts/gnuplot_scripts.h"
#include "tool/charts/script_parts.h"
#include "tool/statistics/host_labels.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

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

// The key's entry of each host, titled by its label from the data block.
std::string hostKeyEntries(const std::vector<std::string>& hosts, const char* style,
                           ScriptTexts& texts) {
  std::string entries;
  if (hosts.size() > kMostHostsInKey) return entries;
  const HostLabels labels(hosts, 30);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    entries += ", NaN with " + std::string(style) + " lt " +
               std::to_string(i % kHostColourCount + 1) + " title " + texts(labels(hosts[i]));
  }
  return entries;
}

// The single-node rate across the panel; a failed one grey, at the top of
// the axis when above it, and never setting the axis.
std::string singleNodeLine(const StudiedRun& run, Measurement m, const HealthyScale& scale) {
  const std::optional<Figure>& single = run.singleNode[index(m)];
  if (!single || !std::isfinite(shownRate(m, *single))) return "";
  const double rate = shownRate(m, *single);
  if (run.singleNodeFailed(m)) {
    return ", " + gnuplotNumber(scale.placed(rate)) +
           " with lines lw 2 dt 2 lc rgb '#999999' title " +
           failedTitle("single node, failed (see warnings)", scale.clips(rate));
  }
  return ", " + gnuplotNumber(rate) + " with lines lw 2 dt 2 lc rgb '#d65f5f' title 'single node'";
}

// The single node's rate sets a panel's axis unless it failed.
void addSingleNode(const StudiedRun& run, Measurement m, HealthyScale& scale) {
  const std::optional<Figure>& single = run.singleNode[index(m)];
  if (single && !run.singleNodeFailed(m)) scale.add(shownRate(m, *single));
}

// A bar per worker, coloured by its host and labelled with its rank and,
// for a few workers, its host. Columns: rank, rate of a measurement that
// went well or NaN, rate of a failed one or NaN, host colour, label.
void workerBars(const StudiedRun& run, Measurement m, const std::string& data, ScriptTexts& texts,
                std::ostream& script) {
  const ClusterPhaseResult& phase = run.cluster[index(m)];
  const std::vector<std::string> hosts = hostsInRankOrder(phase.workers);
  const bool fewWorkers = phase.workers.size() <= 12;
  const HostLabels labels(hosts, 14);
  HealthyScale scale;
  addSingleNode(run, m, scale);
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
  script << hostKeyEntries(hosts, "boxes", texts) << singleNodeLine(run, m, scale) << '\n';
}

// Many workers: each worker's rate in ascending order, a point coloured by
// its host, so that slow hosts and stragglers show at the left.
void sortedRates(const StudiedRun& run, Measurement m, const std::string& data, ScriptTexts& texts,
                 std::ostream& script) {
  const ClusterPhaseResult& phase = run.cluster[index(m)];
  const std::vector<std::string> hosts = hostsInRankOrder(phase.workers);
  std::vector<const WorkerFigure*> sorted;
  for (const WorkerFigure& worker : phase.workers) sorted.push_back(&worker);
  std::stable_sort(sorted.begin(), sorted.end(), [m](auto* x, auto* y) {
    return shownRate(m, x->figure) < shownRate(m, y->figure);
  });
  HealthyScale scale;
  addSingleNode(run, m, scale);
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
         << hostKeyEntries(hosts, "points pt 7", texts) << singleNodeLine(run, m, scale) << '\n';
}

void phasePanel(const StudiedRun& run, Measurement m, ScriptTexts& texts, std::ostream& script) {
  const MeasurementTraits& info = traitsOf(m);
  script << "set title " << gnuplotString(info.title) << '\n'
         << "set ylabel " << gnuplotString(info.unit().shown) << '\n';
  const std::string data = std::string("$") + info.key;
  if (run.cluster[index(m)].workers.size() > kMostBars) {
    sortedRates(run, m, data, texts, script);
  } else {
    workerBars(run, m, data, texts, script);
  }
  script << "set xtics autofreq norotate\n";
}

// A run of one process: its single-node figure, one bar per panel.
void singleNodePanel(const StudiedRun& run, Measurement m, std::ostream& script) {
  const MeasurementTraits& info = traitsOf(m);
  const std::optional<Figure>& single = run.singleNode[index(m)];
  const bool failed = run.singleNodeFailed(m);
  script << "set title " << gnuplotString(info.title) << '\n'
         << "set ylabel " << gnuplotString(info.unit().shown) << '\n'
         << "set xrange [0.5:1.5]\n"
         << "set xtics ('single node' 1)\n"
         << "unset xlabel\n"
         << "plot '+' using (1):(" << gnuplotNumber(single ? shownRate(m, *single) : NAN)
         << ") every ::0::0 with boxes "
         << (failed ? "fs pattern 4 lc rgb '#999999' title 'failed (see warnings)'"
                    : "lc rgb '#4878d0' notitle")
         << "\nset xtics autofreq\n";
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

// Several runs: each run's total (bars) and single-node rate (points),
// one group per run in the order given.
void runsPanel(const Runs& runs, Measurement m, ScriptTexts& texts, std::ostream& script) {
  const MeasurementTraits& info = traitsOf(m);
  const std::string data = std::string("$") + info.key;
  const std::string day = sharedDay(runs);
  HealthyScale scale;
  for (const StudiedRun* run : runs) {
    const auto& summary = run->cluster[index(m)].summary;
    if (summary && !totalIncludesFailure(*run, m)) scale.add(shownTotal(m, *summary));
    addSingleNode(*run, m, scale);
  }
  bool anyFailed = false;
  bool anySingleFailed = false;
  bool aboveScale = false;
  script << data << " << EOD\n";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const StudiedRun& run = *runs[i];
    const auto& summary = run.cluster[index(m)].summary;
    const std::optional<Figure>& single = run.singleNode[index(m)];
    const double total = summary ? shownTotal(m, *summary) : NAN;
    const double singleRate = single ? shownRate(m, *single) : NAN;
    const bool failed = totalIncludesFailure(run, m);
    const bool singleFailed = run.singleNodeFailed(m);
    anyFailed = anyFailed || failed;
    anySingleFailed = anySingleFailed || singleFailed;
    aboveScale =
        aboveScale || (failed && scale.clips(total)) || (singleFailed && scale.clips(singleRate));
    script << i + 1 << ' ' << gnuplotNumber(failed ? NAN : total) << ' '
           << gnuplotNumber(singleFailed ? NAN : singleRate) << ' '
           << dataLabel(runLabel(run, i, !day.empty())) << ' '
           << gnuplotNumber(failed ? scale.placed(total) : NAN) << ' '
           << gnuplotNumber(singleFailed ? scale.placed(singleRate) : NAN) << '\n';
  }
  script << "EOD\n"
         << scale.range() << "set title " << gnuplotString(info.title) << '\n'
         << "set ylabel " << gnuplotString(info.unit().shown) << '\n'
         << "set xrange [0.5:" << runs.size() + 0.5 << "]\n"
         << (day.empty() ? "unset xlabel\n" : "set xlabel " + texts("started on " + day) + "\n")
         << "set xtics rotate by 90 right\n"
         << "plot " << data << " using 1:2"
         << (runs.size() <= kMostLabelledTicks ? ":xticlabels(4)" : "")
         << " with boxes lc rgb '#4878d0' title 'total of the workers', " << data
         << " using 1:3 with points pt 7 ps 1.2 lc rgb '#d65f5f' title 'single node'";
  if (anyFailed) {
    script << ", " << data << " using 1:5 with boxes fs pattern 4 lc rgb '#999999' title "
           << failedTitle("failed measurement", aboveScale);
  }
  if (anySingleFailed) {
    script << ", " << data << " using 1:6 with points pt 2 ps 1.5 lc rgb '#555555' title "
           << failedTitle("single node, failed", aboveScale);
  }
  script << "\nset xtics autofreq norotate\n";
}

}  // namespace

std::string chartScript(const Runs& runs, ChartFormat format, const std::string& outputPath) {
  ScriptTexts texts;
  const std::string output = texts(outputPath);
  std::ostringstream panels;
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
  panels << "set style fill solid 0.8 border -1\n"
         << "set boxwidth 0.7 absolute\n"
         << "set grid ytics\n"
         << kKeyOutside << "set yrange [0:*]\n"
         << "set offsets 0, 0, graph 0.05, 0\n";
  defineHostColours(panels);
  for (Measurement m : kMeasurements) {
    if (runs.size() > 1) {
      runsPanel(runs, m, texts, panels);
    } else if (first.workerCount() == 0) {
      singleNodePanel(first, m, panels);
    } else if (first.hasClusterPhase(m)) {
      phasePanel(first, m, texts, panels);
    } else {
      missingPanel(m, panels);
    }
  }
  panels << "unset multiplot\n";
  // Several runs: room for their labels under the bars.
  const int rowHeight = runs.size() > 1 ? kRowHeight + 100 : kRowHeight;
  const std::string titled = texts(title);
  return scriptStart(texts, format, kPanelRows * rowHeight, output, titled) + panels.str();
}

}  // namespace quelvaric::tool
