/*
 * Writes the HTML report page. HtmlWriter::write lays it out in order: the table of runs; for a
 * comparison, its summary, table and sides chart; a bar chart of all runs and a trend; each run's
 * own section; then a legend. One PageCharts is shared by every section. It draws each chart as
 * SVG in the folder and gathers the reasons any chart failed, so that write can still finish the
 * page and report the failures afterwards. Long lists of runs stay bounded: past kMostRunSections
 * the table folds away and only the last runs get sections, and the bar chart keeps the last
 * kMostRunsInChart runs.
 */
#include "tool/charts/html_page.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tool/charts/chart.h"
#include "tool/output/views.h"
#include "tool/statistics/phase_statistic_table.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// The runs a page gives a section of their own (tables and chart), at most.
constexpr std::size_t kMostRunSections = 24;
// The runs the chart of all runs draws a bar for, at most.
constexpr std::size_t kMostRunsInChart = 48;

// The classes failed, slower, faster, when, number and chart are the ones the markup below writes
// into its tags.
constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:2em;max-width:1250px;color:#222}"
    "h1{font-size:1.6em}h2{font-size:1.25em;margin-top:2em;border-bottom:1px solid #ccc}"
    "pre{background:#f6f6f6;padding:.8em;overflow-x:auto;font-size:.9em;line-height:1.25}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.25em .6em;"
    "text-align:left}th{background:#eee}.failed{color:#b00}.chart svg{max-width:100%;"
    "height:auto}dt{font-weight:bold;margin-top:.5em}td.when{white-space:nowrap}"
    "td.number{text-align:right}tr.slower td{background:#fbe3e3}tr.faster td{background:#e3f3e3}";

// What the measurements of one kind do, for the legend.
const char* kindExplanation(Counted counted) {
  switch (counted) {
    case Counted::Files:
      return "Files created, opened, closed and deleted per second. &ldquo;Lower&rdquo; works "
             "through file streams (create, open a second stream for reading, close both, "
             "delete); &ldquo;Higher&rdquo; through descriptor calls (create, close, delete).";
    case Counted::Characters:
      return "A data file written and read one character at a time, each character one system "
             "call. The results file also gives these rates in millions of accesses per second "
             "(&ldquo;M acc./s&rdquo;, one access per character); here they are in megabytes "
             "per second (2<sup>20</sup> bytes), as the file's &ldquo;Conventionally&rdquo; "
             "lines print them.";
    case Counted::Bytes:
      return "The same data file read and written in large blocks. Its 16 MiB stay in the page "
             "cache of the host that wrote them, so these figures show memory and system-call "
             "speed more than the storage's.";
  }
  // Reached only by a Counted value outside the three cases above, since each case returns.
  return "";
}

// One entry per kind of measurement, naming its measurements in run order.
std::string measurementLegend() {
  std::string legend;
  // i is advanced only by the inner loop, which takes in a stretch of adjacent entries of the same
  // kind. So kinds Files, Files, Characters give two entries: both Files titles joined with a
  // comma, then the Characters title alone. A kind split by another kind would get two entries.
  for (std::size_t i = 0; i < kMeasurementTable.size();) {
    const MeasurementTraits& first = kMeasurementTable[i];
    std::string titles;
    for (; i < kMeasurementTable.size() && kMeasurementTable[i].counted == first.counted; ++i) {
      titles += (titles.empty() ? "" : ", ") + std::string(kMeasurementTable[i].title);
    }
    // The unit shown is the first entry's, and it stands for every title in the group.
    legend += "<dt>" + titles + " (" + first.unit().shown + ")</dt><dd>" +
              kindExplanation(first.counted) + "</dd>";
  }
  return legend;
}

// Ends with the closing </dl>, so it must come last after the entries that legendHtml opens with
// <dl>.
constexpr char kLegendRest[] =
    "<dt>single node</dt><dd>Rank 0, the coordinator, measuring its own files on its own "
    "host, while the workers measure theirs.</dd>"
    "<dt>slowest, fastest, hosts</dt><dd>Derived by quelvaric-report from the workers "
    "whose measurement did not fail.</dd>"
    "<dt>failed</dt><dd>A measurement whose file operations failed, a worker's or the "
    "single node's (see the run's warnings): its figures are kept as printed but describe no "
    "completed work; hatched grey or grey in the charts, never setting an axis.</dd>"
    "</dl>";

// The statistics of a phase, as the table describes them.
std::string statisticsLegendHtml() {
  std::string legend;
  for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
    legend += "<dt>" + std::string(statistic.heading) + "</dt><dd>" + statistic.legend + "</dd>";
  }
  return legend;
}

std::string legendHtml() {
  // The order is fixed: kLegendRest closes the list that this opens.
  return "<dl>" + measurementLegend() + statisticsLegendHtml() + kLegendRest;
}

// Replaces &, <, > and " and copies every other byte unchanged, so multibyte UTF-8 passes through
// intact.
std::string escaped(std::string_view text) {
  std::string html;
  for (char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

// Text of the terminal views, shown line by line as it is in a fixed-width
// block.
std::string preformatted(const std::string& text) {
  std::string html = "<pre>";
  std::size_t start = 0;
  // An empty text gives an empty <pre></pre>. A trailing newline adds no empty line, because the
  // loop stops once start reaches the size: "a\nb\n" gives two lines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still ends at the text's end and is emitted.
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    // The limit passed to printable grows with the line, four bytes per input byte plus one; for
    // example, 81 for a 20-byte line.
    html += escaped(printable(line, line.size() * 4 + 1)) + "\n";
    start = end + 1;
  }
  return html + "</pre>\n";
}

// gnuplot's SVG without its XML prologue, to sit inside the page.
std::string inlineSvg(const DrawnChart& chart) {
  // A failed chart becomes a visible paragraph with the reason, so the page is still complete.
  if (!chart.status.ok()) {
    return "<p class=\"failed\">The chart could not be drawn: " +
           escaped(printable(chart.status.message())) + "</p>\n";
  }
  // Everything before the first "<svg" is dropped, such as the XML prologue, so the SVG can sit
  // inside the page's own markup.
  const std::size_t start = chart.bytes.find("<svg");
  if (start == std::string::npos) return "<p class=\"failed\">gnuplot wrote no SVG.</p>\n";
  return "<div class=\"chart\">" + chart.bytes.substr(start) + "</div>\n";
}

// Counts the single node's failed measurements plus every failed worker figure across all cluster
// phases. For example, one failed single-node measurement and two failed workers in one phase give
// 3.
int failedMeasurements(const ResultsRun& run) {
  int failed = 0;
  for (Measurement m : kMeasurements) failed += run.singleNodeFailed(m) ? 1 : 0;
  for (const ClusterPhaseResult& phase : run.cluster) {
    for (const WorkerFigure& worker : phase.workers) failed += worker.failed() ? 1 : 0;
  }
  return failed;
}

// The table's first column is headed by the side's name ("A") or "run".
void runsTableRows(const Runs& runs, const std::string& side, std::ostream& page) {
  // An empty side gives the heading "run". Rows are numbered from 1, the same numbers runSections
  // puts in the section names.
  page << "<table><tr><th>" << (side.empty() ? "run" : side)
       << "</th><th>host</th><th>started</th><th>processes</th><th>file</th>"
          "<th>complete</th><th>failed measurements</th></tr>\n";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ResultsRun& run = *runs[i];
    const int failed = failedMeasurements(run);
    // The host is limited to 200 printable bytes and the file to 120. The failed cell gets the
    // failed class only when the count is above zero.
    page << "<tr><td>" << i + 1 << "</td><td>"
         << escaped(run.origin.host.empty() ? "unknown" : printable(run.origin.host, 200))
         << "</td><td class=\"when\">"
         << escaped(run.origin.started.empty() ? "unknown" : run.origin.started) << "</td><td>"
         << run.processes << "</td><td>" << escaped(printable(run.file, 120)) << "</td><td>"
         << (run.complete() ? "yes" : "<span class=\"failed\">cut short</span>") << "</td><td"
         << (failed > 0 ? " class=\"failed\">" : ">") << failed << "</td></tr>\n";
  }
  page << "</table>\n";
}

// The table of runs; for many runs folded under a line that sums them up,
// so that the page opens on its charts.
void runsTable(const Runs& runs, const std::string& side, std::ostream& page) {
  // Up to kMostRunSections runs, the table is shown open. Beyond that, a details element folds it
  // under sums; for example, 30 runs with 2 incomplete and 5 failed measurements give "30 runs, 2
  // cut short, 5 failed measurements".
  if (runs.size() <= kMostRunSections) {
    runsTableRows(runs, side, page);
    return;
  }
  std::size_t cut = 0;
  int failed = 0;
  for (const StudiedRun* run : runs) {
    cut += run->complete() ? 0 : 1;
    failed += failedMeasurements(*run);
  }
  page << "<details><summary>" << (side.empty() ? "" : side + ": ") << runs.size() << " runs, "
       << cut << " cut short, " << failed
       << " failed measurements (open for the table of runs)</summary>\n";
  runsTableRows(runs, side, page);
  page << "</details>\n";
}

// The page's charts, and why any could not be drawn.
class PageCharts {
 public:
  explicit PageCharts(std::string folder) : folder_(std::move(folder)) {}
  // Each failure is recorded for write's status, and the page still gets inlineSvg's failure
  // paragraph in the chart's place.
  std::string inlined(const Runs& runs, ChartKind kind) {
    const DrawnChart chart = drawChart({runs, std::nullopt}, kind, ChartFormat::Svg, folder_);
    if (!chart.status.ok()) failures_.push_back(chart.status.message());
    return inlineSvg(chart);
  }
  // The trend of a comparison's dated runs, each marked with its set.
  std::string inlinedTrend(const Runs& dated, const Comparison* comparison) {
    // Without a comparison, the optional stays empty, so the trend marks no sets.
    std::optional<Comparison> sides;
    if (comparison != nullptr) sides = *comparison;
    const DrawnChart chart =
        drawChart({dated, std::move(sides)}, ChartKind::Trend, ChartFormat::Svg, folder_);
    if (!chart.status.ok()) failures_.push_back(chart.status.message());
    return inlineSvg(chart);
  }
  // A sides chart is passed the A runs together with the whole comparison, which holds both sets.
  std::string inlined(const Comparison& comparison) {
    const DrawnChart chart =
        drawChart({comparison.a, comparison}, ChartKind::Sides, ChartFormat::Svg, folder_);
    if (!chart.status.ok()) failures_.push_back(chart.status.message());
    return inlineSvg(chart);
  }
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::string folder_;
  std::vector<std::string> failures_;
};

// A run's tables and chart, under "Run 3: ..." or, in a comparison,
// "Run B2: ...".
void runSection(const StudiedRun& run, const std::string& name, PageCharts& charts,
                std::ostream& page) {
  // The name carries the side and number, such as "B2", so a section matches its row in the runs
  // table.
  page << "<h2>Run " << name << ": " << escaped(printable(runOriginText(run), 200)) << "</h2>\n";
  std::ostringstream table;
  showTable(run, table);
  page << preformatted(table.str());
  // A run is drawn when it has no workers, so its single-node figures are drawn. It is also drawn
  // when fewer than all kMeasurementCount cluster phases are missing; a run with workers but every
  // phase missing gets no chart.
  const bool drawable =
      run.workerCount() == 0 || run.missingClusterPhases().size() < kMeasurementCount;
  if (drawable) page << charts.inlined({&run}, ChartKind::Runs);
}

std::string valueHtml(const ComparedRow& row, double value) {
  // Counts that are whole print as integers, so 3.0 shows as "3"; a count of 2.5 falls through to
  // figureText.
  if (row.isCount() && value == std::floor(value)) return std::to_string(int(value));
  return row.ratioFigure ? ratioText(value) : figureText(value);
}

// The figures of the whole runs (the single node's and each phase's),
// a row each, the changes that stand highlighted: slower red, faster
// green. The hosts and workers are in the text below.
void comparisonTable(const Comparison& comparison, std::ostream& page) {
  page << "<table><tr><th>figure</th><th>A</th><th>B</th><th>B/A</th><th>verdict</th></tr>\n";
  for (const ComparedRow& row : comparison.rows) {
    // Per-host and per-rank rows are left to the comparison text below the table.
    if (row.scope == Scope::Host || row.scope == Scope::Rank) continue;
    const Side& a = comparison.sideA(row);
    const Side& b = comparison.sideB(row);
    // A figure that one side lacks has no row.
    if (a.values.empty() || b.values.empty()) continue;
    const Verdict& verdict = comparison.judge(row);
    const char* change = verdict.decided == Change::Slower   ? " class=\"slower\""
                         : verdict.decided == Change::Faster ? " class=\"faster\""
                                                             : "";
    // For a pair comparison, the verdict column only says "marked" when the change is significant.
    // Otherwise it gives the verdict's words followed by controlNote's addition.
    std::string words = comparison.pair() ? (verdict.significant() ? "marked" : "")
                                          : verdict.words + controlNote(comparison, verdict);
    // In a pair comparison, a failed measurement overrides the verdict words.
    if (comparison.pair() && row.includesFailure()) words = "includes a failed measurement";
    const std::string figure =
        row.scope == Scope::SingleNode ? "Single node: " + row.label : row.group + ": " + row.label;
    page << "<tr" << change << "><td>" << escaped(printable(figure, 200))
         << "</td><td class=\"number\">" << valueHtml(row, a.median) << "</td><td class=\"number\">"
         << valueHtml(row, b.median) << "</td><td class=\"number\">"
         << (row.isCount() ? "" : ratioText(ratioOf(a.median, b.median))) << "</td><td>"
         << escaped(words) << "</td></tr>\n";
  }
  page << "</table>\n";
}

// A's table is already written by write; B's table follows it under an empty paragraph that
// separates the two tables.
void comparisonSection(const Comparison& comparison, PageCharts& charts, std::ostream& page) {
  page << "<p></p>\n";
  runsTable(comparison.b, "B", page);
  page << "<h2>Comparison of A and B</h2>\n<p>" << escaped(changeSummaryText(comparison))
       << "</p>\n";
  for (const std::string& warning : comparison.warnings()) {
    page << "<p class=\"failed\">Warning: " << escaped(warning) << ".</p>\n";
  }
  comparisonTable(comparison, page);
  page << charts.inlined(comparison);
  std::ostringstream text;
  comparisonText(comparison, text);
  page << "<h3>In words, with every host and worker</h3>\n" << preformatted(text.str());
}

// A bar per run is readable for so many; the trend shows them all.
void allRunsSection(const Runs& runs, const Comparison* comparison, PageCharts& charts,
                    std::ostream& page) {
  // The bar chart keeps only the last kMostRunsInChart runs: 60 runs give firstBar 12, so runs 13
  // to 60 get bars.
  const std::size_t firstBar = runs.size() > kMostRunsInChart ? runs.size() - kMostRunsInChart : 0;
  page << "<h2>All runs</h2>\n";
  if (firstBar > 0) {
    page << "<p>The last " << kMostRunsInChart << " of the " << runs.size()
         << " runs; the trend below shows every run.</p>\n";
  }
  page << charts.inlined({runs.begin() + static_cast<std::ptrdiff_t>(firstBar), runs.end()},
                         ChartKind::Runs);
  // Only runs with a known start time can be placed in the trend, and it is drawn only when at
  // least two such runs exist.
  const Runs dated = datedRuns(runs);
  if (dated.size() > 1) {
    page << "<h2>Trend</h2>\n" << charts.inlinedTrend(dated, comparison);
  }
}

// Beyond kMostRunSections runs the page stays readable and bounded: the
// table and charts of all runs above, each run's own section for the last
// ones only.
void runSections(const Runs& runs, const std::string& side, PageCharts& charts,
                 std::ostream& page) {
  // With 30 runs, firstSection is 6, so sections cover runs 7 to 30. i + 1 keeps the numbering of
  // the table.
  const std::size_t firstSection =
      runs.size() > kMostRunSections ? runs.size() - kMostRunSections : 0;
  if (firstSection > 0) {
    page << "<p>The sections of each run follow for the last " << kMostRunSections << " of the "
         << runs.size() << " runs; every run is in the table above, and "
         << "<code>quelvaric-report show</code> gives any of them in full.</p>\n";
  }
  for (std::size_t i = firstSection; i < runs.size(); ++i) {
    runSection(*runs[i], side + std::to_string(i + 1), charts, page);
  }
}

class HtmlWriter : public Writer {
 public:
  explicit HtmlWriter(std::string folder) : folder_(std::move(folder)) {}
  Status write(const Findings& findings, std::ostream& page) const override {
    // In a comparison, set A's runs take the place of the plain list; both the opening table and
    // the plain sections use this list.
    const Runs& runs = findings.comparison ? findings.comparison->a : findings.runs;
    PageCharts charts(folder_);
    page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         << "<title>Quelvaric results</title><style>" << kStyle << "</style></head><body>\n"
         << "<h1>Quelvaric results</h1>\n";
    runsTable(runs, findings.comparison ? "A" : "", page);
    if (findings.comparison) {
      const Comparison& comparison = *findings.comparison;
      comparisonSection(comparison, charts, page);
      Runs both = comparison.a;
      // The all-runs chart and trend cover A followed by B, with the comparison passed along so
      // the trend marks each run's set.
      both.insert(both.end(), comparison.b.begin(), comparison.b.end());
      allRunsSection(both, &comparison, charts, page);
      runSections(comparison.a, "A", charts, page);
      runSections(comparison.b, "B", charts, page);
    } else {
      // A single run gets no all-runs chart or trend, only its own section.
      if (runs.size() > 1) allRunsSection(runs, nullptr, charts, page);
      runSections(runs, "", charts, page);
    }
    page << "<h2>Legend</h2>\n" << legendHtml() << "\n</body></html>\n";
    // The page is written in full either way. A failure reports how many charts failed and the
    // first reason; for example, two failures give "2 of its charts could not be drawn: " followed
    // by the first message.
    if (charts.failures().empty()) return {};
    return Status::failure(std::to_string(charts.failures().size()) +
                           " of its charts could not be drawn: " + charts.failures().front());
  }

 private:
  std::string folder_;
};

}  // namespace

// The folder given here is where every chart of the page is drawn.
std::unique_ptr<Writer> htmlWriter(const std::string& temporaryFolder) {
  return std::make_unique<HtmlWriter>(temporaryFolder);
}

}  // namespace quelvaric::tool
