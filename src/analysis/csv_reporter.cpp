/*
 * Writes results and comparisons as CSV. writeCsv emits one row per single-node figure, as rank 0
 * on the run's host, and one row per worker of each cluster phase. comparisonCsv emits one row per
 * compared figure with each side's median, range and run count, the ratio, the verdict and
 * rank-test figures. csvReporter hands both writers to a WriterReporter.
 */
#include <cmath>
#include <string>

#include "analysis/reporter.h"
#include "analysis/result_views.h"
#include "analysis/text_format.h"

namespace quelvaric::analysis {
namespace {

// One row: a worker's figure, or the coordinator's single-node figure as
// rank 0's.
void csvRow(std::ostream& out, const ResultsRun& run, Measurement m, const WorkerFigure& row) {
  // The coordinator's single-node rate for this measurement repeats on every row of it, and is
  // left empty where the run has none.
  const std::optional<Figure>& single = run.singleNode[index(m)];
  const Figure& figure = row.figure;
  // Column order must match the header written in writeCsv. Megabytes are filled only for
  // throughput measurements.
  out << traitsOf(m).key << ',' << traitsOf(m).unit().perSecond << ',' << row.rank << ','
      << csvField(row.host) << ',' << csvNumber(figure.elapsed) << ',' << csvNumber(figure.rate)
      << ',' << (single ? csvNumber(single->rate) : "") << ',' << (row.failed() ? "true" : "false")
      << ',' << (isThroughput(m) ? csvNumber(figure.megabytes) : "") << ','
      << csvField(run.origin.host) << ',' << run.origin.started << ',' << run.processes << ','
      << (run.complete() ? "true" : "false") << "\n";
}

void comparedRow(const Comparison& comparison, const ComparedRow& row, std::ostream& out) {
  // For a pair the median and range come straight from each row's raw values.
  const Side sideA = comparison.pair() ? sideOf(row.a) : row.sideA();
  const Side sideB = comparison.pair() ? sideOf(row.b) : row.sideB();
  const Verdict verdict = comparison.judge(row);
  // A verdict without a rank test puts NaN into the four test columns.
  const RankTest test = verdict.test.value_or(RankTest{NAN, NAN, NAN, NAN, false});
  // The rank column is left empty for scopes without a rank, where rank keeps its default of -1.
  out << traitsOf(row.measurement).key << ',' << scopeKey(row.scope) << ',' << row.statistic << ','
      << (row.rank >= 0 ? std::to_string(row.rank) : "") << ',' << csvField(row.host) << ','
      << row.unit << ',' << csvNumber(sideA.median) << ',' << csvNumber(sideA.low) << ','
      << csvNumber(sideA.high) << ',' << sideA.values.size() << ',' << csvNumber(sideB.median)
      << ',' << csvNumber(sideB.low) << ',' << csvNumber(sideB.high) << ',' << sideB.values.size()
      << ',' << csvNumber(ratioOf(sideA.median, sideB.median)) << ','
      << (verdict.significant ? "true" : "false") << ',' << csvField(verdict.words) << ','
      << (row.includesFailure() ? "true" : "false") << ',' << csvNumber(test.p) << ','
      << csvNumber(test.estimate) << ',' << csvNumber(test.low) << ',' << csvNumber(test.high)
      << "\n";
}

}  // namespace

void writeCsv(const std::vector<const ResultsRun*>& runs, std::ostream& out) {
  out << "phase,unit,rank,host,elapsed_seconds,rate,single_node_rate,failed,megabytes_per_second,"
         "run_host,run_started,processes,complete\n";
  for (const ResultsRun* run : runs) {
    // The coordinator's single-node figures are the rows of rank 0.
    for (Measurement m : kMeasurements) {
      const std::optional<Figure>& single = run->singleNode[index(m)];
      // A single-node figure is written as a worker row with rank 0 and the run's own host.
      if (single) csvRow(out, *run, m, {0, run->origin.host, *single, {}});
    }
    for (Measurement m : kMeasurements) {
      if (!run->hasClusterPhase(m)) continue;
      for (const WorkerFigure& worker : run->cluster[index(m)].workers) {
        csvRow(out, *run, m, worker);
      }
    }
  }
}

void comparisonCsv(const Comparison& comparison, std::ostream& out) {
  out << "measurement,scope,statistic,rank,host,unit,a_median,a_min,a_max,a_runs,b_median,"
         "b_min,b_max,b_runs,ratio,significant,verdict,includes_failed,p,estimate,interval_low,"
         "interval_high\n";
  for (const ComparedRow& row : comparison.rows) {
    // Rows where neither side has any defined value are left out.
    if (sideOf(row.a).values.empty() && sideOf(row.b).values.empty()) continue;
    comparedRow(comparison, row, out);
  }
}

std::unique_ptr<Reporter> csvReporter() {
  return std::make_unique<WriterReporter>(writeCsv, comparisonCsv);
}

}  // namespace quelvaric::analysis
