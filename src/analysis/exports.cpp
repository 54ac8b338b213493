/*
 * Turns parsed runs into a versioned JSON document and a flat CSV. Each run becomes a JSON entry
 * with its origin, completeness, missing measurements and single-node figures. It also lists, for
 * every phase with statistics, the totals, derived figures, and per-worker and per-host
 * breakdowns. Non-finite numbers become null, and megabyte figures appear only for throughput
 * measurements. writeJson wraps the entries with the format name and both versions and prints them
 * through jsonText. writeCsv writes the same row layout as the CSV reporter, with rank 0 standing
 * for the coordinator's single-node figures.
 */
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/json_text.h"
#include "analysis/phase_statistics.h"
#include "analysis/result_views.h"
#include "analysis/text_format.h"
#include "format/results_format.h"

namespace quelvaric::analysis {
namespace {

// Written as format_version so readers can tell document shapes apart.
constexpr int kJsonFormatVersion = 3;

// JSON has no NaN or infinity: such a figure is null.
Json number(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Megabytes per second as printed; null where the file prints none.
Json megabytes(Measurement m, double value) {
  return isThroughput(m) ? number(value) : Json(nullptr);
}

Json optionalText(const std::string& text) {
  // An empty origin field is written as null rather than as an empty string.
  return text.empty() ? Json(nullptr) : Json(text);
}

Json runJson(const ResultsRun& run) {
  return {{"host", optionalText(run.origin.host)},
          {"started", optionalText(run.origin.started)},
          {"processes", run.processes},
          {"file", run.file}};
}

Json workerJson(Measurement m, const WorkerFigure& worker) {
  Json entry = {{"rank", worker.rank},
                {"host", worker.host},
                {"elapsed_seconds", number(worker.figure.elapsed)},
                {"rate", number(worker.figure.rate)},
                {"megabytes_per_second", megabytes(m, worker.figure.megabytes)},
                {"failed", worker.failed()}};
  // The failure text appears only on failed workers, so a successful worker's entry has no failure
  // key.
  if (worker.failed()) entry["failure"] = worker.failure;
  return entry;
}

Json extremeJson(const WorkerFigure* worker) {
  // Null where no slowest or fastest worker exists.
  if (!worker) return nullptr;
  return {{"rank", worker->rank}, {"host", worker->host}, {"rate", number(worker->figure.rate)}};
}

Json singleNodeJson(const ResultsRun& run) {
  Json measurements = Json::array();
  for (Measurement m : kMeasurements) {
    if (!run.hasSingleNode(m)) continue;
    const Figure& figure = *run.singleNode[index(m)];
    measurements.push_back({{"measurement", traitsOf(m).key},
                            {"unit", traitsOf(m).unit.perSecond},
                            {"elapsed_seconds", number(figure.elapsed)},
                            {"rate", number(figure.rate)},
                            {"megabytes_per_second", megabytes(m, figure.megabytes)}});
  }
  return measurements;
}

Json hostsJson(const ResultsRun& run, Measurement m) {
  Json hosts = Json::array();
  // One entry per host as hostStatistics groups them, with the mean derived from the rate sum and
  // worker count.
  for (const HostStatistics& host : hostStatistics(run, m)) {
    hosts.push_back({{"host", host.host},
                     {"workers", host.workers},
                     {"failed_workers", host.failedWorkers},
                     {"sum", number(host.rateSum)},
                     {"mean", number(host.meanRate())},
                     {"slowest", extremeJson(host.slowest)}});
  }
  return hosts;
}

// Figures quelvaric-report computes, apart from those the file printed.
Json derivedJson(const PhaseStatistics& statistics) {
  return {{"efficiency", number(statistics.efficiency)},
          {"coefficient_of_variation", number(statistics.coefficientOfVariation)},
          {"jain_fairness", number(statistics.fairness)},
          {"slowest", extremeJson(statistics.slowest)},
          {"fastest", extremeJson(statistics.fastest)}};
}

Json phaseJson(const ResultsRun& run, Measurement m, const PhaseStatistics& statistics) {
  const std::optional<Figure>& single = run.singleNode[index(m)];
  Json workers = Json::array();
  // Reads the cluster phase directly, which is only done after phaseStatistics found the phase.
  for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
    workers.push_back(workerJson(m, worker));
  }
  return {{"phase", traitsOf(m).key},
          {"unit", traitsOf(m).unit.perSecond},
          {"single_node_rate", single ? number(single->rate) : Json(nullptr)},
          {"single_node_megabytes_per_second",
           single ? megabytes(m, single->megabytes) : Json(nullptr)},
          {"workers", statistics.workers},
          {"failed_workers", statistics.failedWorkers},
          {"total", number(statistics.total)},
          {"total_megabytes_per_second", megabytes(m, statistics.totalMegabytes)},
          {"improvement", number(statistics.improvement)},
          {"average", number(statistics.average)},
          {"average_unit", isThroughput(m) ? "MB/s" : "files/s"},
          {"derived", derivedJson(statistics)},
          {"per_worker", workers},
          {"per_host", hostsJson(run, m)}};
}

Json keys(const std::vector<Measurement>& measurements) {
  Json list = Json::array();
  for (Measurement m : measurements) list.push_back(traitsOf(m).key);
  return list;
}

Json runEntry(const ResultsRun& run) {
  Json cluster = Json::array();
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics> statistics = phaseStatistics(run, m);
    // Phases without statistics are left out of the cluster array; missing_cluster_phases below
    // lists those the run lacks.
    if (statistics) cluster.push_back(phaseJson(run, m, *statistics));
  }
  return {{"run", runJson(run)},
          {"complete", run.complete()},
          {"missing_single_node", keys(run.missingSingleNode())},
          {"missing_cluster_phases", keys(run.missingClusterPhases())},
          {"processes", run.processes},
          {"workers", run.workerCount()},
          {"single_node", singleNodeJson(run)},
          {"cluster", cluster},
          {"warnings", run.warnings}};
}

// One row: a worker's figure, or the coordinator's single-node figure as
// rank 0's.
void csvRow(std::ostream& out, const ResultsRun& run, Measurement m, const WorkerFigure& row) {
  const std::optional<Figure>& single = run.singleNode[index(m)];
  const Figure& figure = row.figure;
  // Columns follow the header in writeCsv; single_node_rate repeats the coordinator's figure on
  // every row of the measurement.
  out << traitsOf(m).key << ',' << traitsOf(m).unit.perSecond << ',' << row.rank << ','
      << csvField(row.host) << ',' << csvNumber(figure.elapsed) << ',' << csvNumber(figure.rate)
      << ',' << (single ? csvNumber(single->rate) : "") << ',' << (row.failed() ? "true" : "false")
      << ',' << (isThroughput(m) ? csvNumber(figure.megabytes) : "") << ','
      << csvField(run.origin.host) << ',' << run.origin.started << ',' << run.processes << ','
      << (run.complete() ? "true" : "false") << "\n";
}

}  // namespace

// One document of the same shape however many runs it holds. Host names
// are bytes, not necessarily UTF-8: invalid sequences become U+FFFD
// instead of failing the output.
void writeJson(const std::vector<const ResultsRun*>& runs, std::ostream& out) {
  Json entries = Json::array();
  // One entry per run, in the order given, so the document has the same shape for one run or many.
  for (const ResultsRun* run : runs) entries.push_back(runEntry(*run));
  const Json document = {{"format", "quelvaric-report results"},
                         {"format_version", kJsonFormatVersion},
                         {"tool_version", kVersion},
                         {"runs", entries}};
  out << jsonText(document);
}

void writeCsv(const std::vector<const ResultsRun*>& runs, std::ostream& out) {
  out << "phase,unit,rank,host,elapsed_seconds,rate,single_node_rate,failed,megabytes_per_second,"
         "run_host,run_started,processes,complete\n";
  for (const ResultsRun* run : runs) {
    // The coordinator's single-node figures are the rows of rank 0.
    for (Measurement m : kMeasurements) {
      const std::optional<Figure>& single = run->singleNode[index(m)];
      // The coordinator's figure becomes a rank-0 row on the run's own host.
      if (single) csvRow(out, *run, m, {0, run->origin.host, *single, {}});
    }
    for (Measurement m : kMeasurements) {
      // Phases the run does not hold contribute no worker rows.
      if (!run->hasClusterPhase(m)) continue;
      for (const WorkerFigure& worker : run->cluster[index(m)].workers) {
        csvRow(out, *run, m, worker);
      }
    }
  }
}

}  // namespace quelvaric::analysis
