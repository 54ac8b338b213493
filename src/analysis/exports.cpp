#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/phase_statistics.h"
#include "analysis/result_views.h"

namespace quelvaric::analysis {
namespace {

using Json = nlohmann::ordered_json;
constexpr int kJsonFormatVersion = 1;

// JSON has no NaN or infinity: such a figure is null.
Json number(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json workerJson(const WorkerFigure& worker) {
  Json entry = {{"rank", worker.rank},
                {"host", worker.host},
                {"elapsed_seconds", number(worker.figure.elapsed)},
                {"rate", number(worker.figure.rate)},
                {"failed", worker.failed()}};
  if (worker.failed()) entry["failure"] = worker.failure;
  return entry;
}

Json extremeJson(const WorkerFigure* worker) {
  if (!worker) return nullptr;
  return {{"rank", worker->rank}, {"host", worker->host}, {"rate", number(worker->figure.rate)}};
}

Json singleNodeJson(const ResultsRun& run) {
  Json measurements = Json::array();
  for (Measurement m : kMeasurements) {
    if (!run.hasSingleNode(m)) continue;
    const Figure& figure = *run.singleNode[index(m)];
    measurements.push_back({{"measurement", describe(m).key},
                            {"unit", describe(m).unit.perSecond},
                            {"elapsed_seconds", number(figure.elapsed)},
                            {"rate", number(figure.rate)}});
  }
  return measurements;
}

Json phaseJson(const ResultsRun& run, Measurement m, const PhaseStatistics& statistics) {
  const std::optional<Figure>& single = run.singleNode[index(m)];
  Json workers = Json::array();
  for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
    workers.push_back(workerJson(worker));
  }
  return {{"phase", describe(m).key},
          {"unit", describe(m).unit.perSecond},
          {"single_node_rate", single ? number(single->rate) : Json(nullptr)},
          {"workers", statistics.workers},
          {"failed_workers", statistics.failedWorkers},
          {"total", number(statistics.total)},
          {"improvement", number(statistics.improvement)},
          {"average", number(statistics.average)},
          {"efficiency", number(statistics.efficiency)},
          {"coefficient_of_variation", number(statistics.coefficientOfVariation)},
          {"jain_fairness", number(statistics.fairness)},
          {"slowest", extremeJson(statistics.slowest)},
          {"fastest", extremeJson(statistics.fastest)},
          {"per_worker", workers}};
}

Json keys(const std::vector<Measurement>& measurements) {
  Json list = Json::array();
  for (Measurement m : measurements) list.push_back(describe(m).key);
  return list;
}

// The shortest text that reads back as the same double.
std::string csvNumber(double value) {
  if (std::isnan(value)) return "nan";  // whatever its sign bit
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A field in double quotes when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void writeJson(const ResultsRun& run, std::string_view fileName, std::ostream& out) {
  Json cluster = Json::array();
  for (Measurement m : kMeasurements) {
    const std::optional<PhaseStatistics> statistics = phaseStatistics(run, m);
    if (statistics) cluster.push_back(phaseJson(run, m, *statistics));
  }
  const Json document = {{"format", "quelvaric-report results"},
                         {"format_version", kJsonFormatVersion},
                         {"file", std::string(fileName)},
                         {"complete", run.complete()},
                         {"missing_single_node", keys(run.missingSingleNode())},
                         {"missing_cluster_phases", keys(run.missingClusterPhases())},
                         {"processes", run.processes},
                         {"workers", run.workerCount()},
                         {"single_node", singleNodeJson(run)},
                         {"cluster", cluster},
                         {"warnings", run.warnings}};
  // Host names are bytes, not necessarily UTF-8: invalid sequences become
  // U+FFFD instead of failing the output.
  out << document.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

void writeCsv(const ResultsRun& run, std::ostream& out) {
  out << "phase,unit,rank,host,elapsed_seconds,rate,single_node_rate,failed\n";
  for (Measurement m : kMeasurements) {
    if (!run.hasClusterPhase(m)) continue;
    const std::optional<Figure>& single = run.singleNode[index(m)];
    for (const WorkerFigure& worker : run.cluster[index(m)].workers) {
      out << describe(m).key << ',' << describe(m).unit.perSecond << ',' << worker.rank << ','
          << csvField(worker.host) << ',' << csvNumber(worker.figure.elapsed) << ','
          << csvNumber(worker.figure.rate) << ',' << (single ? csvNumber(single->rate) : "") << ','
          << (worker.failed() ? "true" : "false") << "\n";
    }
  }
}

}  // namespace quelvaric::analysis
