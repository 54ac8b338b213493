/*
 * Carries each worker phase's result to rank 0 and turns the collected warnings into the report's
 * closing lines. On a worker, ResultSends::send posts five nonblocking sends per phase and keeps
 * their buffers until complete() or the destructor waits. On rank 0, collectPhaseResults takes the
 * same five messages worker by worker and decodes the fifth with receiveWarnings into
 * tables.recordedWarnings. recordCoordinatorWarnings adds rank 0's own warnings to that list, and
 * reportRecordedWarnings sorts and prints it.
 */
#include "cluster/phase_report.h"

#include <mpi.h>

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

#include "cluster/message_tags.h"
#include "cluster/text_message.h"
#include "format/results_format.h"
#include "passes/stall_warnings.h"

namespace quelvaric {
namespace {

constexpr int kCoordinator = 0;
// Five messages per result times kMeasurementCount (6) gives the 30 requests the constructor
// reserves, room for one result of each measurement.
constexpr std::size_t kMessagesPerResult = 5;

// Calls use with each line of text that is not empty, without its line end.
template <typename Use>
void forEachLine(std::string_view text, Use&& use) {
  while (!text.empty()) {
    // Without a line end, find returns npos and min takes the size, so the last line is used
    // whole. E.g. "ab\n\ncd" gives "ab", skips the empty line (end 0), then gives "cd".
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (end > 0) use(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// What each line of a result's fifth message is, by its first character:
// a failure of the phase, a stall while it ran, or one between
// measurements.
constexpr char kFailureLine = 'F';
constexpr char kPhaseStallLine = 'S';
constexpr char kOtherStallLine = 'B';

// The warning lines without "quelvaric: warning: ", each after its kind.
std::string warningMessage(const std::string& failureLines,
                           const std::vector<StallRecord>& stalls) {
  std::string texts;
  forEachLine(failureLines, [&](std::string_view line) {
    const std::string_view lead(kWarningLead);
    // The worker's lines arrive with kWarningLead; it is dropped so that reportRecordedWarnings
    // can put its own lead and the worker's prefix in front.
    if (line.substr(0, lead.size()) == lead) line.remove_prefix(lead.size());
    texts.append(1, kFailureLine).append(line).append("\n");
  });
  for (const StallRecord& stall : stalls) {
    // The first character sorts a stall: 'S' when it touched a measurement's figures, 'B'
    // otherwise; receiveWarnings turns these back into ofMeasurement.
    texts.append(1, stallTouchesFigures(stall) ? kPhaseStallLine : kOtherStallLine)
        .append(stallWarningText(stall, MeasurementNames::WorkerPhase))
        .append("\n");
  }
  return texts;
}

}  // namespace

ResultSends::ResultSends() {
  requests_.reserve(kMessagesPerResult * kMeasurementCount);
}

ResultSends::~ResultSends() {
  complete();
}

// A worker that waited for its sends (on some transports even small
// messages wait for their receive) would measure its later phases after
// the coordinator's, not at the same time.
void ResultSends::send(const RunContext& context, const RankTables& tables, Measurement phase,
                       const std::string& failureWarnings, const std::vector<StallRecord>& stalls,
                       std::ostream& warnings) {
  if (!failureWarnings.empty()) warnings << failureWarnings << std::flush;
  const PhaseTimes& times = tables.times(phase);
  const int rank = context.rank;
  MPI_Request request;
  // MPI keeps messages from one sender with one tag and communicator in the order sent, so these
  // five reach rank 0's five receives in exactly this order: rate, elapsed, name, rank, warnings.
  MPI_Isend(&times.rate[rank], 1, MPI_DOUBLE, kCoordinator, kResultTag, MPI_COMM_WORLD, &request);
  requests_.push_back(request);
  MPI_Isend(&times.elapsed[rank], 1, MPI_DOUBLE, kCoordinator, kResultTag, MPI_COMM_WORLD,
            &request);
  requests_.push_back(request);
  MPI_Isend(context.processorName(), context.processorNameLength(), MPI_CHAR, kCoordinator,
            kResultTag, MPI_COMM_WORLD, &request);
  requests_.push_back(request);
  int& sentRank = ranks_[index(phase)];
  sentRank = tables.ownRanks[rank];
  MPI_Isend(&sentRank, 1, MPI_INT, kCoordinator, kResultTag, MPI_COMM_WORLD, &request);
  requests_.push_back(request);
  std::string& failures = failures_[index(phase)];
  failures = warningMessage(failureWarnings, stalls);
  // An empty string still goes out as a zero-length message, so rank 0's receive of the fifth
  // message always has one to match.
  MPI_Isend(failures.data(), static_cast<int>(failures.size()), MPI_CHAR, kCoordinator, kResultTag,
            MPI_COMM_WORLD, &request);
  requests_.push_back(request);
}

void ResultSends::complete() {
  // With nothing posted, MPI_Waitall is not called; clearing after the wait makes the destructor's
  // later call do nothing more.
  if (requests_.empty()) return;
  MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE);
  requests_.clear();
}

namespace {

// The fifth message of a worker's result: its warnings, one per line, of
// any length.
void receiveWarnings(int worker, Measurement phase, const std::string& workerName,
                     RankTables& tables) {
  const std::string texts = receiveTextMessage(worker, kResultTag);
  forEachLine(texts, [&](std::string_view line) {
    RecordedWarning warning;
    // forEachLine passes no empty lines, so line[0] always exists: 'F' is a failure, anything else
    // a stall, and only 'B' marks a stall between measurements.
    warning.kind =
        line[0] == kFailureLine ? RecordedWarning::Kind::Failure : RecordedWarning::Kind::Stall;
    warning.ofMeasurement = line[0] != kOtherStallLine;
    warning.phase = phase;
    warning.rank = tables.inRanks[worker];
    warning.workerName = workerName;
    warning.text = std::string(line.substr(1));
    tables.recordedWarnings.push_back(std::move(warning));
  });
}

}  // namespace

double collectPhaseResults(const RunContext& context, RankTables& tables, Measurement phase,
                           const WorkerLinePrinter& printWorkerLines, Progress& progress) {
  PhaseInbox& inbox = tables.inbox(phase);
  double phaseTotal = 0.0;
  MPI_Status status;
  progress.beginCollection(phase, context.worldSize - 1);
  for (int k = 1; k < context.worldSize; ++k) {
    progress.waitingForWorker();
    // Each worker's five messages are taken in full before the next worker's, so a slow worker
    // holds back the lines of all higher ranks.
    MPI_Recv(&inbox.rate[k], 1, MPI_DOUBLE, k, kResultTag, MPI_COMM_WORLD, &status);
    MPI_Recv(&inbox.elapsed[k], 1, MPI_DOUBLE, k, kResultTag, MPI_COMM_WORLD, &status);
    // Any name that fits a processorName fits here; the status tells how
    // many characters came, so a shorter name leaves nothing of a longer one.
    MPI_Recv(tables.inName, kProcessorNameCapacity, MPI_CHAR, k, kResultTag, MPI_COMM_WORLD,
             &status);
    int nameLength = 0;
    MPI_Get_count(&status, MPI_CHAR, &nameLength);
    MPI_Recv(&tables.inRanks[k], 1, MPI_INT, k, kResultTag, MPI_COMM_WORLD, &status);
    phaseTotal += inbox.rate[k];
    inbox.workerName[k].assign(tables.inName, nameLength);
    receiveWarnings(k, phase, inbox.workerName[k], tables);
    progress.collected(k);
    printWorkerLines(workerPrefix(tables.inRanks[k], inbox.workerName[k]), inbox.elapsed[k],
                     inbox.rate[k]);
  }
  progress.endCollection();
  return phaseTotal;
}

std::string workerPrefix(int rank, const std::string& workerName) {
  return kWorkerLabel + std::to_string(rank) + kWorkerHostMark + workerName;
}

void reportRecordedWarnings(const ReportChannels& channels, const RankTables& tables) {
  std::vector<const RecordedWarning*> ordered;
  for (const RecordedWarning& warning : tables.recordedWarnings) ordered.push_back(&warning);
  // The measurements in run order, each rank 0's first; stalls between
  // measurements last.
  const auto place = [](const RecordedWarning* warning) {
    // Tuples compare element by element, and false sorts before true, so a BlockWrite failure of
    // rank 5, (false, 5, 5), precedes a stall between measurements of rank 2, (true, 0, 2); among
    // such stalls the rank alone orders.
    return std::make_tuple(!warning->ofMeasurement,
                           warning->ofMeasurement ? index(warning->phase) : 0, warning->rank);
  };
  // stable_sort keeps the recording order among equal places, so one rank's warnings of one
  // measurement stay as they came.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const auto* a, const auto* b) { return place(a) < place(b); });
  for (const RecordedWarning* warning : ordered) {
    const std::string text = warning->rank == 0 ? warning->text
                                                : workerPrefix(warning->rank, warning->workerName) +
                                                      kAfterWarnedWorker + warning->text;
    // Rank 0's failures were said on standard error when they happened.
    const bool said = warning->rank == 0 && warning->kind == RecordedWarning::Kind::Failure;
    if (!said) channels.warnings << kWarningLead + text + "\n" << std::flush;
    writeLine(channels.results, kResultsWarningLead + text);
  }
}

void recordCoordinatorWarnings(RankTables& tables, const std::vector<std::string>& failures,
                               const std::vector<StallRecord>& stalls) {
  for (const std::string& text : failures) {
    RecordedWarning warning;
    warning.text = text;
    for (const MeasurementTraits& traits : kMeasurementTable) {
      // rfind from position 0 only tests whether the text starts with the name and ": ", e.g.
      // "block read pass: ..." takes BlockRead; with no match, phase keeps its default.
      if (text.rfind(std::string(traits.singleNodeName) + ": ", 0) == 0) {
        warning.phase = traits.measurement;
      }
    }
    tables.recordedWarnings.push_back(std::move(warning));
  }
  for (const StallRecord& stall : stalls) {
    RecordedWarning warning;
    warning.kind = RecordedWarning::Kind::Stall;
    warning.ofMeasurement = stallTouchesFigures(stall);
    warning.phase = stall.measurement;
    warning.text = stallWarningText(stall, MeasurementNames::SingleNode);
    tables.recordedWarnings.push_back(std::move(warning));
  }
}

bool anyMeasurementFailed(const RankTables& tables) {
  return std::any_of(tables.recordedWarnings.begin(), tables.recordedWarnings.end(),
                     [](const RecordedWarning& warning) {
                       return warning.kind == RecordedWarning::Kind::Failure;
                     });
}

double phaseAverage(double phaseTotal, int worldSize) {
  // E.g. a total of 300 in a job of 4 gives 100, the sum spread over the three workers only.
  return phaseTotal / static_cast<double>(worldSize - 1);
}

void printImprovementLine(const ReportChannels& channels, double phaseTotal,
                          double singleNodeRate) {
  // E.g. a total of 400 against a single-node rate of 100 prints 4.
  echoValueLine(channels, kImprovementLabel, phaseTotal / singleNodeRate, kImprovementUnit);
}

}  // namespace quelvaric
