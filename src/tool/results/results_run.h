#pragma once

// The figures of one run as its results file records them.

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/measurement.h"
#include "platform/platform.h"
#include "tool/results/run_context.h"

namespace quelvaric::tool {

using quelvaric::index;
using quelvaric::kMeasurementCount;
using quelvaric::kMeasurements;
using quelvaric::Measurement;

using quelvaric::MeasurementTraits;
using quelvaric::traitsOf;

// A figure the file does not hold, or one with no value (a mean of none).
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Whether the file prints the measurement's rates in megabytes as well:
// the character and block passes.
inline bool isThroughput(Measurement measurement) {
  return traitsOf(measurement).isThroughput();
}

// An elapsed time in seconds and a rate per second, as the file printed them
// (six significant digits; a "Millions" figure with its decimal point
// moved), and for the throughput passes the same rate as the file printed
// it in megabytes per second ("Conventionally, it was: ... MB/sec.").
struct Figure {
  double elapsed = 0;
  double rate = 0;
  double megabytes = std::numeric_limits<double>::quiet_NaN();
};

// The rate people read, as the file printed it: files per second, or
// megabytes per second for the throughput passes.
inline double shownRate(Measurement measurement, const Figure& figure) {
  return isThroughput(measurement) ? figure.megabytes : figure.rate;
}

struct WorkerFigure {
  int rank = 0;
  std::string host;
  Figure figure;
  // The run's warning that this measurement failed, after the worker's
  // "Thread:<rank> @<host>: "; empty when it did not. The figures stay as
  // printed, but do not describe completed file operations.
  std::string failure;

  bool failed() const { return !failure.empty(); }
};

// A worker as runs are matched: by rank and host.
using WorkerKey = std::pair<int, std::string>;

// The coordinator's summary lines of one cluster phase, as printed: the
// total of all workers' rates per second (and for the throughput phases in
// megabytes per second), its ratio to the single-node rate, and the average
// per worker, which the file prints in files per second for the handling
// phases and in megabytes per second for the others.
struct PhaseSummary {
  double total = 0;
  double improvement = 0;
  double average = 0;
  double totalMegabytes = std::numeric_limits<double>::quiet_NaN();
};

// The total people read, as printed: files or megabytes per second.
inline double shownTotal(Measurement measurement, const PhaseSummary& summary) {
  return isThroughput(measurement) ? summary.totalMegabytes : summary.total;
}

struct ClusterPhaseResult {
  std::vector<WorkerFigure> workers;    // in rank order, as far as the file goes
  std::optional<PhaseSummary> summary;  // once the phase's summary lines are all there
};

// Where and when a run started, as its results file's name tells: the
// coordinator's host and the local time as "YYYY-MM-DDTHH:MM:SS". Empty
// when the file was renamed.
struct RunOrigin {
  std::string host;
  std::string started;
};

struct ResultsRun {
  std::string file;  // the path it was read from
  // The file itself, whatever path led to it (a link, another spelling, a
  // hard link): none for standard input.
  platform::FileIdentity identity;
  RunOrigin origin;
  int processes = 0;  // the job's world size, from "Thread(s): "
  std::array<std::optional<Figure>, kMeasurementCount> singleNode;
  // The run's warning that the coordinator's own measurement failed, after
  // "Warning: "; empty when it did not (or the file, of an older version,
  // does not say). Its figure stays as printed, and so do the improvements
  // computed from it, but they do not describe completed file operations.
  std::array<std::string, kMeasurementCount> singleNodeFailure;
  std::array<ClusterPhaseResult, kMeasurementCount> cluster;
  // The lines that follow the run's last report line, each "Warning: <text>":
  // here the texts.
  std::vector<std::string> warnings;
  // The file stops inside a line or before the run's last line: what it
  // holds is shown, but it is not the whole run.
  bool cutShort = false;
  // Where the run ran, from the context file beside its results file; none
  // for a file without one (of an older version, or read from standard
  // input) or with one that was refused.
  std::optional<RecordedContext> context;

  // Marks each figure, the single node's and each worker's, that a warning
  // says failed. A warning of a stall marks none: its operations completed.
  void markFailures();

  bool singleNodeFailed(Measurement m) const { return !singleNodeFailure[index(m)].empty(); }

  int workerCount() const { return processes > 0 ? processes - 1 : 0; }
  bool hasSingleNode(Measurement m) const { return singleNode[index(m)].has_value(); }
  // A cluster phase counts once its summary is in: every worker's lines
  // come before it.
  bool hasClusterPhase(Measurement m) const { return cluster[index(m)].summary.has_value(); }
  // The measurements of the single node and of the cluster that a run of
  // this many processes makes but the file does not hold.
  std::vector<Measurement> missingSingleNode() const;
  std::vector<Measurement> missingClusterPhases() const;
  bool complete() const {
    return !cutShort && missingSingleNode().empty() && missingClusterPhases().empty();
  }
};

// A list such as "Low read, High read" of the measurements' titles, or "".
std::string measurementList(const std::vector<Measurement>& measurements);

}  // namespace quelvaric::tool
