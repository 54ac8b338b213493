/*
 * Builds the JSON outputs of show and compare as nlohmann ordered JSON and writes them through
 * writeJsonDocument. For show, each run becomes one entry: its origin and completeness,
 * single-node figures, and cluster phases with their per-worker, per-host, derived and table
 * statistics, plus the recorded context. For compare, a head holds the summary, warnings and both
 * sides' runs, and each row holding a value follows. Non-finite numbers become null through
 * number(). Entries are built one at a time inside the generators, so only one run or figure is
 * whole at once.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "format/results_format.h"
#include "tool/output/json_text.h"
#include "tool/output/views.h"
#include "tool/output/writer.h"
#include "tool/statistics/phase_statistic_table.h"
#include "tool_version.h"

namespace quelvaric::tool {
namespace {

// These versions are written into the head of each document as format_version: one for results
// documents and one for comparison documents.
constexpr int kJsonFormatVersion = 5;
constexpr int kComparisonFormatVersion = 4;

// JSON has no NaN or infinity: such a figure is null.
Json number(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Megabytes per second as printed; null where the file prints none.
Json megabytes(Measurement m, double value) {
  return isThroughput(m) ? number(value) : Json(nullptr);
}

// An empty text becomes null, so a reader can tell an unknown host or start time from a recorded
// one.
Json optionalText(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

Json runJson(const ResultsRun& run) {
  return {{"host", optionalText(run.origin.host)},
          {"started", optionalText(run.origin.started)},
          {"processes", run.processes},
          {"file", run.file}};
}

// An unknown total or free size is null rather than zero.
Json sizeJson(const std::optional<std::int64_t>& bytes) {
  return bytes ? Json(*bytes) : Json(nullptr);
}

// The context file's record, as read; null for a run without one.
Json contextJson(const std::optional<RecordedContext>& context) {
  if (!context) return nullptr;
  Json hosts = Json::array();
  for (const ContextHost& host : context->hosts) {
    hosts.push_back({{"name", host.name}, {"kernel", host.kernel}, {"cpu", host.cpu}});
  }
  Json folders = Json::array();
  for (const ContextFolder& folder : context->folders) {
    folders.push_back({{"path", folder.path},
                       {"file_system", folder.fileSystem},
                       {"mount_source", folder.mountSource},
                       {"mount_point", folder.mountPoint},
                       {"mount_options", folder.mountOptions},
                       {"file_system_options", folder.fileSystemOptions},
                       {"server", optionalText(folder.server())},
                       {"total_bytes", sizeJson(folder.totalBytes)},
                       {"free_bytes", sizeJson(folder.freeBytes)}});
  }
  Json ranks = Json::array();
  for (const ContextRank& rank : context->ranks) {
    // A rank's folder is an index into the folders array written just above.
    ranks.push_back({{"host", rank.host}, {"folder", rank.folder}});
  }
  // "processes" here is the number of ranks recorded in the context, which can differ from the
  // run's own process count.
  return {{"program_version", context->programVersion},
          {"mpi_library", context->mpiLibrary},
          {"mpi_library_name", context->mpiLibraryName()},
          {"started", context->started},
          {"ended", context->ended},
          {"processes", context->ranks.size()},
          {"most_processes_per_host", context->mostProcessesPerHost()},
          {"hosts", hosts},
          {"folders", folders},
          {"ranks", ranks}};
}

Json workerJson(Measurement m, const WorkerFigure& worker) {
  Json entry = {{"rank", worker.rank},
                {"host", worker.host},
                {"elapsed_seconds", number(worker.figure.elapsed)},
                {"rate", number(worker.figure.rate)},
                {"megabytes_per_second", megabytes(m, worker.figure.megabytes)},
                {"failed", worker.failed()}};
  // The failure text is added only for a failed worker; for the others the key is absent, not
  // empty.
  if (worker.failed()) entry["failure"] = worker.failure;
  return entry;
}

Json extremeJson(const WorkerFigure* worker) {
  // A missing slowest or fastest worker, or a missing entry in slowestWorkers, becomes null.
  if (!worker) return nullptr;
  return {{"rank", worker->rank}, {"host", worker->host}, {"rate", number(worker->figure.rate)}};
}

Json quartilesJson(const Quartiles& spread) {
  return {{"min", number(spread.min)},
          {"lower_quartile", number(spread.lowerQuartile)},
          {"median", number(spread.median)},
          {"upper_quartile", number(spread.upperQuartile)},
          {"max", number(spread.max)}};
}

Json singleNodeJson(const ResultsRun& run) {
  Json measurements = Json::array();
  for (Measurement m : kMeasurements) {
    // Measurements without a single-node figure are left out, not written as null.
    if (!run.hasSingleNode(m)) continue;
    const Figure& figure = *run.singleNode[index(m)];
    Json entry = {{"measurement", traitsOf(m).key},
                  {"unit", traitsOf(m).unit().perSecond},
                  {"elapsed_seconds", number(figure.elapsed)},
                  {"rate", number(figure.rate)},
                  {"megabytes_per_second", megabytes(m, figure.megabytes)},
                  {"failed", run.singleNodeFailed(m)}};
    if (run.singleNodeFailed(m)) entry["failure"] = run.singleNodeFailure[index(m)];
    measurements.push_back(std::move(entry));
  }
  return measurements;
}

Json hostsJson(const StudiedRun& run, Measurement m) {
  Json hosts = Json::array();
  for (const HostStatistics& host : run.hosts(m)) {
    hosts.push_back({{"host", host.host},
                     {"workers", host.workers},
                     {"failed_workers", host.failedWorkers},
                     {"sum", number(host.rateSum)},
                     {"mean", number(host.meanRate())},
                     {"slowest", extremeJson(host.slowest)},
                     {"spread", quartilesJson(host.spread)}});
  }
  return hosts;
}

// Figures quelvaric-report computes, apart from those the file printed.
Json derivedJson(const PhaseStatistics& statistics) {
  Json slowest = Json::array();
  for (const WorkerFigure* worker : statistics.slowestWorkers)
    slowest.push_back(extremeJson(worker));
  return {{"efficiency", number(statistics.efficiency)},
          {"spread", quartilesJson(statistics.spread)},
          {"slowest_workers", slowest},
          {"coefficient_of_variation", number(statistics.coefficientOfVariation)},
          {"jain_fairness", number(statistics.fairness)},
          {"slowest", extremeJson(statistics.slowest)},
          {"fastest", extremeJson(statistics.fastest)}};
}

// Every statistic of the table: its value in its unit (the phase's, or
// none for a ratio), and whether it takes in a failed measurement.
Json statisticsJson(const StudiedRun& run, Measurement m, const PhaseStatistics& statistics) {
  Json all = Json::object();
  for (const PhaseStatisticTraits& statistic : kPhaseStatistics) {
    // Each statistic is keyed by its table key. A ratio statistic has a null unit, and "failed"
    // says whether the value takes in a failed measurement.
    all[statistic.key] = {
        {"value", number(statistic.value(statistics, m))},
        {"unit", statistic.inPhaseUnit ? Json(traitsOf(m).unit().shown) : Json(nullptr)},
        {"failed", takesFailure(statistic, run, statistics, m)}};
  }
  return all;
}

Json phaseJson(const StudiedRun& run, Measurement m, const PhaseStatistics& statistics) {
  const std::optional<Figure>& single = run.singleNode[index(m)];
  Json workers = Json::array();
  for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
    workers.push_back(workerJson(m, worker));
  }
  // average_unit is "MB/s" for throughput phases and "files/s" for the others, whatever the
  // phase's per-second unit.
  return {{"phase", traitsOf(m).key},
          {"unit", traitsOf(m).unit().perSecond},
          {"single_node_rate", single ? number(single->rate) : Json(nullptr)},
          {"single_node_megabytes_per_second",
           single ? megabytes(m, single->megabytes) : Json(nullptr)},
          {"workers", statistics.workers},
          {"failed_workers", statistics.failedWorkers},
          {"single_node_failed", run.singleNodeFailed(m)},
          {"total", number(statistics.total)},
          {"total_megabytes_per_second", megabytes(m, statistics.totalMegabytes)},
          {"improvement", number(statistics.improvement)},
          {"average", number(statistics.average)},
          {"average_unit", isThroughput(m) ? "MB/s" : "files/s"},
          {"derived", derivedJson(statistics)},
          {"statistics", statisticsJson(run, m, statistics)},
          {"per_worker", workers},
          {"per_host", hostsJson(run, m)}};
}

Json keys(const std::vector<Measurement>& measurements) {
  Json list = Json::array();
  for (Measurement m : measurements) list.push_back(traitsOf(m).key);
  return list;
}

Json runEntry(const StudiedRun& run) {
  Json cluster = Json::array();
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics>& statistics = run.phase(m);
    // Phases without statistics are left out of "cluster"; the missing_cluster_phases list names
    // the phases the run lacks.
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
          {"warnings", run.warnings},
          {"context", contextJson(run.context)}};
}

// The runs of a side of a comparison: every run's value, whether it
// includes a failed measurement, and the median and range of the others.
Json sideJson(const Side& side, const std::vector<double>& all, const std::vector<bool>& failed) {
  Json values = Json::array();
  Json failures = Json::array();
  for (std::size_t i = 0; i < all.size(); ++i) {
    values.push_back(number(all[i]));
    // A value with no matching failure flag counts as not failed. The median, min and max come
    // from the side and not from every value listed.
    failures.push_back(i < failed.size() && failed[i]);
  }
  return {{"values", values},
          {"failed", failures},
          {"median", number(side.median)},
          {"min", number(side.low)},
          {"max", number(side.high)}};
}

// The rank test of sets; null for a pair.
Json testJson(const Verdict& verdict) {
  // A pair has no rank test, so its test field is null.
  if (!verdict.test) return nullptr;
  const RankTest& test = *verdict.test;
  return {{"p", number(test.p)},
          {"estimate", number(test.estimate)},
          {"interval_low", number(test.low)},
          {"interval_high", number(test.high)},
          {"too_few_runs", test.tooFew}};
}

Json runsJson(const Runs& runs) {
  Json list = Json::array();
  for (const StudiedRun* run : runs) {
    list.push_back(
        {{"file", run->file},
         {"host", run->origin.host.empty() ? Json(nullptr) : Json(run->origin.host)},
         {"started", run->origin.started.empty() ? Json(nullptr) : Json(run->origin.started)},
         {"processes", run->processes},
         {"complete", run->complete()}});
  }
  return list;
}

Json summaryJson(const Comparison& comparison) {
  const ChangeSummary& changes = comparison.changes;
  // "slower" and "faster" count changes that stand after the control. The counts before the
  // control are kept beside them. The control is named only for sets.
  return {{"figures", changes.compared},
          {"tested", changes.tested},
          {"slower", changes.slowerDecided},
          {"faster", changes.fasterDecided},
          {"slower_before_control", changes.slower},
          {"faster_before_control", changes.faster},
          {"expected_by_chance", number(changes.expectedByChance)},
          {"control", comparison.pair() ? Json(nullptr)
                                        : Json("Benjamini-Hochberg, false discovery rate 0.05")},
          {"text", changeSummaryText(comparison)}};
}

Json comparedFigure(const Comparison& comparison, const ComparedRow& row) {
  const Side& sideA = comparison.sideA(row);
  const Side& sideB = comparison.sideB(row);
  const Verdict& verdict = comparison.judge(row);
  // "change" is the decision after the control, and "change_before_control" is the test's own
  // change. Interval, confidence level and p are null for a pair.
  return {{"measurement", traitsOf(row.measurement).key},
          {"scope", scopeKey(row.scope)},
          {"statistic", row.statistic},
          {"rank", row.rank >= 0 ? Json(row.rank) : Json(nullptr)},
          {"host", row.host.empty() ? Json(nullptr) : Json(row.host)},
          {"unit", row.unit},
          {"a", sideJson(sideA, row.a, row.failedA)},
          {"b", sideJson(sideB, row.b, row.failedB)},
          {"ratio", number(ratioOf(sideA.median, sideB.median))},
          {"includes_failed", row.includesFailure()},
          {"change", changeKey(verdict.decided)},
          {"change_before_control", changeKey(verdict.change)},
          {"estimate", number(verdict.estimate)},
          {"interval_low", verdict.test ? number(verdict.test->low) : Json(nullptr)},
          {"interval_high", verdict.test ? number(verdict.test->high) : Json(nullptr)},
          {"confidence_level", verdict.test ? Json(kConfidenceLevel) : Json(nullptr)},
          {"p", verdict.test ? number(verdict.test->p) : Json(nullptr)},
          {"p_adjusted", number(verdict.adjustedP)},
          {"test", testJson(verdict)},
          {"significant", verdict.significant()},
          {"verdict", verdict.words},
          {"note", row.note}};
}

}  // namespace

// One document of the same shape however many runs it holds. Host names
// are bytes, not necessarily UTF-8: invalid sequences become U+FFFD
// instead of failing the output.
void writeJson(const Runs& runs, std::ostream& out) {
  const Json head = {{"format", "quelvaric-report results"},
                     {"format_version", kJsonFormatVersion},
                     {"tool_version", kToolVersion}};
  // The generator hands out runs in order, and each entry is built only when it is asked for.
  std::size_t next = 0;
  writeJsonDocument(out, head, "runs", [&]() -> std::optional<Json> {
    if (next == runs.size()) return std::nullopt;
    return runEntry(*runs[next++]);
  });
}

void comparisonJson(const Comparison& comparison, std::ostream& out) {
  const Json head = {{"format", "quelvaric-report comparison"},
                     {"format_version", kComparisonFormatVersion},
                     {"tool_version", kToolVersion},
                     {"test", comparison.testName()},
                     {"threshold", comparison.pair() ? Json(comparison.threshold) : Json(nullptr)},
                     {"summary", summaryJson(comparison)},
                     {"warnings", comparison.warnings()},
                     {"a", runsJson(comparison.a)},
                     {"b", runsJson(comparison.b)}};
  // The iterator moves past rows holding no value, so those rows never reach the figures array.
  auto row = comparison.rows.begin();
  writeJsonDocument(out, head, "figures", [&]() -> std::optional<Json> {
    while (row != comparison.rows.end() && row->holdsNoValue()) ++row;
    if (row == comparison.rows.end()) return std::nullopt;
    return comparedFigure(comparison, *row++);
  });
}

// Gives a writer built from the results function and the comparison function of this file.
std::unique_ptr<Writer> jsonWriter() {
  return std::make_unique<PairedWriter>(writeJson, comparisonJson);
}

}  // namespace quelvaric::tool
