#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tool/output/views.h"
#include "tool/output/writer.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// Columns are only ever added at the end; the version says which there are.
constexpr int kShowCsvFormatVersion = 3;
constexpr int kComparisonCsvFormatVersion = 2;

// Where a worker stands among the phase's workers that did not fail (1 for
// the slowest), and the spread of their rates per second; empty for the
// single node and for failed workers.
struct Standing {
  std::size_t place = 0;
  Quartiles spread;
};

std::string standingFields(const Standing& standing) {
  const Quartiles& q = standing.spread;
  return (standing.place > 0 ? std::to_string(standing.place) : "") + ',' + csvNumber(q.min) + ',' +
         csvNumber(q.lowerQuartile) + ',' + csvNumber(q.median) + ',' + csvNumber(q.upperQuartile) +
         ',' + csvNumber(q.max);
}

// The storage and MPI of the row's process, from the run's context: empty
// fields for a run without one.
std::string contextFields(const ResultsRun& run, int rank) {
  if (!run.context || rank < 0 || static_cast<std::size_t>(rank) >= run.context->ranks.size()) {
    return ",,,,,";
  }
  const RecordedContext& context = *run.context;
  const ContextFolder& folder = context.folders[context.ranks[rank].folder];
  return csvField(folder.fileSystem) + ',' + csvField(folder.mountSource) + ',' +
         csvField(folder.mountOptions) + ',' + csvField(folder.server()) + ',' +
         csvField(context.mpiLibraryName()) + ',' + std::to_string(context.mostProcessesPerHost());
}

// One row: a worker's figure, or the coordinator's single-node figure as
// rank 0's.
void csvRow(std::ostream& out, const ResultsRun& run, Measurement m, const WorkerFigure& row,
            const Standing& standing) {
  // Rank 0's row is the single node's, failed as its warning says.
  const bool failed = row.rank == 0 ? run.singleNodeFailed(m) : row.failed();
  const std::optional<Figure>& single = run.singleNode[index(m)];
  const Figure& figure = row.figure;
  out << traitsOf(m).key << ',' << traitsOf(m).unit().perSecond << ',' << row.rank << ','
      << csvField(row.host) << ',' << csvNumber(figure.elapsed) << ',' << csvNumber(figure.rate)
      << ',' << (single ? csvNumber(single->rate) : "") << ',' << (failed ? "true" : "false") << ','
      << (isThroughput(m) ? csvNumber(figure.megabytes) : "") << ',' << csvField(run.origin.host)
      << ',' << run.origin.started << ',' << run.processes << ','
      << (run.complete() ? "true" : "false") << ',' << standingFields(standing) << ','
      << csvField(run.file) << ',' << contextFields(run, row.rank) << ',' << kShowCsvFormatVersion
      << "\n";
}

void comparedRow(const Comparison& comparison, const ComparedRow& row, std::ostream& out) {
  const Side& sideA = comparison.sideA(row);
  const Side& sideB = comparison.sideB(row);
  const Verdict& verdict = comparison.judge(row);
  // A pair has no rank test: its fields stay empty.
  RankTest test = verdict.test.value_or(RankTest{});
  if (!verdict.test) test.p = NAN;
  out << traitsOf(row.measurement).key << ',' << scopeKey(row.scope) << ',' << row.statistic << ','
      << (row.rank >= 0 ? std::to_string(row.rank) : "") << ',' << csvField(row.host) << ','
      << row.unit << ',' << csvNumber(sideA.median) << ',' << csvNumber(sideA.low) << ','
      << csvNumber(sideA.high) << ',' << sideA.values.size() << ',' << csvNumber(sideB.median)
      << ',' << csvNumber(sideB.low) << ',' << csvNumber(sideB.high) << ',' << sideB.values.size()
      << ',' << csvNumber(ratioOf(sideA.median, sideB.median)) << ','
      << (verdict.significant() ? "true" : "false") << ',' << csvField(verdict.words) << ','
      << (row.includesFailure() ? "true" : "false") << ',' << csvNumber(test.p) << ','
      << csvNumber(test.estimate) << ',' << csvNumber(test.low) << ',' << csvNumber(test.high)
      << ',' << changeKey(verdict.decided) << ',' << changeKey(verdict.change) << ','
      << (verdict.test ? csvNumber(kConfidenceLevel) : "") << ',' << csvNumber(verdict.adjustedP)
      << ',' << kComparisonCsvFormatVersion << "\n";
}

}  // namespace

void writeCsv(const Runs& runs, std::ostream& out) {
  out << "phase,unit,rank,host,elapsed_seconds,rate,single_node_rate,failed,megabytes_per_second,"
         "run_host,run_started,processes,complete,place,phase_min,phase_lower_quartile,"
         "phase_median,phase_upper_quartile,phase_max,file,file_system,mount_source,mount_options,"
         "server,mpi_library,most_processes_per_host,format_version\n";
  for (const StudiedRun* run : runs) {
    // The coordinator's single-node figures are the rows of rank 0.
    for (Measurement m : kMeasurements) {
      const std::optional<Figure>& single = run->singleNode[index(m)];
      if (single) csvRow(out, *run, m, {0, run->origin.host, *single, {}}, {});
    }
    for (Measurement m : kMeasurements) {
      const std::optional<PhaseStatistics>& statistics = run->phase(m);
      if (!run->hasClusterPhase(m) || !statistics) continue;
      const std::vector<WorkerFigure>& workers = run->cluster[index(m)].workers;
      const std::vector<std::size_t>& places = run->places(m);
      for (std::size_t i = 0; i < workers.size(); ++i) {
        csvRow(out, *run, m, workers[i], {places[i], statistics->spread});
      }
    }
  }
}

void comparisonCsv(const Comparison& comparison, std::ostream& out) {
  out << "measurement,scope,statistic,rank,host,unit,a_median,a_min,a_max,a_runs,b_median,"
         "b_min,b_max,b_runs,ratio,significant,verdict,includes_failed,p,estimate,interval_low,"
         "interval_high,change,change_before_control,confidence_level,p_adjusted,format_version\n";
  for (const ComparedRow& row : comparison.rows) {
    if (row.holdsNoValue()) continue;
    comparedRow(comparison, row, out);
  }
}

std::unique_ptr<Writer> csvWriter() {
  return std::make_unique<PairedWriter>(writeCsv, comparisonCsv);
}

}  // namespace quelvaric::tool
