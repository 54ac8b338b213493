// Cluster phases and the result exchange, run under mpiexec with two or more
// processes: rank 0 plays the coordinator and checks what it prints, the
// other ranks are workers with names of different lengths.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "cluster/cluster_phases.h"
#include "cluster/phase_report.h"
#include "cluster/rank_files.h"
#include "test_support.h"

namespace quelvaric {
namespace {

using testing::CapturedChannels;
using testing::expectLines;

// A small workload: the tests below expect 64 files in each file-handling phase and characterCount
// (here 4096) characters in each character pass, plus a share that depends on the rank.
constexpr Workload kSmall{64, 4096, 2048};

// Ranks 0 to 3 get fixed names of different lengths, and any higher rank gets "node-<rank>", so
// every job size has a name for each rank.
std::string fakeHostName(int rank) {
  static const char* const names[] = {"coordinator", "a-much-longer-host-name", "n2", "node-3"};
  return rank < 4 ? names[rank] : "node-" + std::to_string(rank);
}

// This process's context, with a host name of its own so that names of
// different lengths cross the exchange.
RunContext testContext() {
  RunContext context;
  // Size and rank come from MPI, so MPI must be initialised before any ClusterTest is built.
  MPI_Comm_size(MPI_COMM_WORLD, &context.worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &context.rank);
  const std::string name = fakeHostName(context.rank);
  // Every name printed or exchanged below is therefore fakeHostName(rank), not the real host's
  // name.
  context.setProcessorName(name.c_str(), static_cast<int>(name.size()));
  return context;
}

// Default stream formatting (six significant digits) is used to build every expected figure, e.g.
// 3.145728 prints as 3.14573.
std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

class ClusterTest : public ::testing::Test {
 protected:
  // With a single process there would be no worker, and every coordinator check would pass on
  // nothing.
  void SetUp() override {
    ASSERT_GE(context.worldSize, 2) << "run under mpiexec with two or more processes";
  }
  // A worker's result sends refer to its tables, which go with the test.
  void TearDown() override { sends.complete(); }
  bool isCoordinator() const { return context.rank == 0; }
  // Every rank except 0 is a worker, so a job of four processes has three.
  int workers() const { return context.worldSize - 1; }

  // Members initialise in declaration order, so the context exists before the tables and sends
  // that tests use with it.
  RunContext context = testContext();
  // A fresh set per test; BlockPhasesTakeTheLengthFromTheDataFile replaces it between its cases.
  std::unique_ptr<RankTables> tables = createRankTables();
  ResultSends sends;
};

// Known figures of worker k in a phase: rate and elapsed time.
double knownRate(int phase, int k) {
  // Each phase and rank gets a distinct rate. For example, phase 2 and worker 3 give 1048576·3·3 =
  // 9437184, which is 9 in the MB/sec lines.
  return 1048576.0 * (phase + 1) * k;
}
double knownElapsed(int phase, int k) {
  // These values are exact in binary. For example, phase 1 and worker 2 give 0.5·2 + 0.25 = 1.25
  // s, which prints unrounded.
  return 0.5 * k + 0.25 * phase;
}

// A worker stores its figures in its own slot and garbage everywhere else;
// the coordinator must read only slot k of what worker k sent.
// failureWarnings are the phase's warning lines as the worker printed them.
void sendKnownReport(const RunContext& context, RankTables& tables, ResultSends& sends,
                     Measurement phase, const std::string& failureWarnings = "",
                     const std::vector<StallRecord>& stalls = {}) {
  PhaseTimes& times = tables.times(phase);
  const int p = static_cast<int>(phase);
  // Every slot except this rank's holds -1e9, so a coordinator that read the wrong slot would
  // print an impossible figure.
  times.rate.fill(-1e9);
  times.elapsed.fill(-1e9);
  tables.ownRanks.fill(-5);
  times.rate[context.rank] = knownRate(p, context.rank);
  times.elapsed[context.rank] = knownElapsed(p, context.rank);
  // This rank's slot names its own rank, which is sent after its name as a single int.
  tables.ownRanks[context.rank] = context.rank;
  std::ostringstream printed;
  // Sending may write only the given warning lines to printed; the check below holds it to exactly
  // those.
  sends.send(context, tables, phase, failureWarnings, stalls, printed);
  EXPECT_EQ(printed.str(), failureWarnings);
}

// A warning line of worker k's failed phase, as its warn functions print it.
std::string failureWarning(Measurement phase, int k) {
  // The line ends with a newline; callers strip the 20-character lead and that newline to get the
  // text rank 0 records.
  return std::string("quelvaric: warning: ") + traitsOf(phase).workerPhaseName + ": data" +
         std::to_string(k) +
         ": Is a directory (a transfer failed); its figures do not describe "
         "completed file operations\n";
}

TEST_F(ClusterTest, ReportsAreCollectedInRankOrderWhateverOrderWorkersFinish) {
  if (!isCoordinator()) {
    // Higher ranks finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 * (context.worldSize - context.rank)));
    sendKnownReport(context, *tables, sends, Measurement::StreamHandling);
    return;
  }
  std::vector<std::string> printed;
  // The callback records lines in the order collectPhaseResults delivers them, and the returned
  // total is checked against the sum of the workers' rates.
  const double total = collectPhaseResults(
      context, *tables, Measurement::StreamHandling,
      [&](const std::string& prefix, double elapsed, double rate) {
        printed.push_back(prefix + " " + number(elapsed) + " " + number(rate));
      },
      testing::quietProgress());
  double expectedTotal = 0.0;
  std::vector<std::string> expected;
  // StreamHandling is phase 0, so worker k sent rate 1048576·k and elapsed time 0.5·k.
  for (int k = 1; k <= workers(); ++k) {
    expected.push_back("Thread:" + std::to_string(k) + " @" + fakeHostName(k) + " " +
                       number(knownElapsed(0, k)) + " " + number(knownRate(0, k)));
    expectedTotal += knownRate(0, k);
  }
  EXPECT_EQ(printed, expected);
  // Exact equality holds because every rate is an integer multiple of 2^20, and their sum is exact
  // in a double.
  EXPECT_EQ(total, expectedTotal);
  // The average divides by the workers, not by the world size. For example, three workers with a
  // total of 6·1048576 give 2·1048576.
  EXPECT_EQ(phaseAverage(total, context.worldSize), expectedTotal / workers());
  if (workers() == 1) {
    EXPECT_EQ(phaseAverage(total, context.worldSize), knownRate(0, 1));
  }
}

// Whatever the size of the job, a worker's result of a phase is one rate,
// one elapsed time, its name and its rank, in that order and with tag 0.
TEST_F(ClusterTest, ResultMessagesCarryOnlyTheWorkersOwnEntries) {
  if (!isCoordinator()) {
    // Worker 1's phase failed; its warning adds one message of its length,
    // and a character that says what kind of warning it is.
    sendKnownReport(context, *tables, sends, Measurement::CharacterRead,
                    context.rank == 1 ? failureWarning(Measurement::CharacterRead, 1) : "");
    return;
  }
  const std::string lead = "quelvaric: warning: ";
  for (int k = 1; k <= workers(); ++k) {
    SCOPED_TRACE("worker " + std::to_string(k));
    // The warning's length without its lead, plus one, is the expected byte count. Workers without
    // a failure still send a zero-length fifth message.
    const int failureLength =
        k == 1 ? static_cast<int>(failureWarning(Measurement::CharacterRead, 1).size() -
                                  lead.size() + 1)
               : 0;
    // Messages are expected in send order: rate, elapsed time, name, rank, warning.
    const struct {
      MPI_Datatype type;
      int count;
    } expected[] = {{MPI_DOUBLE, 1},
                    {MPI_DOUBLE, 1},
                    {MPI_CHAR, static_cast<int>(fakeHostName(k).size())},
                    {MPI_INT, 1},
                    {MPI_CHAR, failureLength}};
    for (const auto& message : expected) {
      MPI_Status status;
      // MPI does not let messages from one sender on one communicator overtake each other, so
      // successive probes see them in send order.
      MPI_Probe(k, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
      EXPECT_EQ(status.MPI_TAG, 0);
      int bytes = 0;
      // Counts are compared in bytes, so each message is checked by its size, not by its declared
      // type.
      MPI_Get_count(&status, MPI_BYTE, &bytes);
      int typeSize = 0;
      MPI_Type_size(message.type, &typeSize);
      EXPECT_EQ(bytes, message.count * typeSize);
      // The spare byte keeps the buffer non-empty for the zero-length warning message.
      std::vector<char> buffer(static_cast<std::size_t>(bytes) + 1);
      // Receiving the message consumes it, so the next probe finds the following one.
      MPI_Recv(buffer.data(), bytes, MPI_BYTE, k, status.MPI_TAG, MPI_COMM_WORLD,
               MPI_STATUS_IGNORE);
    }
  }
}

StallRecord stallOf(Measurement measurement, bool measuring, const std::string& file) {
  // The 25 seconds appears in every expected stall line below, and an empty file marks a stall
  // with no file named.
  StallRecord stall;
  stall.activity =
      measuring ? ProgressSnapshot::Activity::Measuring : ProgressSnapshot::Activity::Working;
  stall.measured = measuring;
  stall.measurement = measurement;
  stall.file = file;
  stall.seconds = 25;
  return stall;
}

// Failures and stalls of the workers' phases come to rank 0 with their
// results and end the results file with rank 0's own, one "Warning: " line
// each: measurement by measurement, rank 0's first and then the workers' in
// rank order, and stalls outside the measurements last. A phase without
// either adds nothing; a stall is no failed measurement.
TEST_F(ClusterTest, WorkersFailuresAndStallsEndTheResultsFile) {
  const Measurement phases[] = {Measurement::StreamHandling, Measurement::CharacterWrite,
                                Measurement::BlockWrite};
  const std::string data = "data64-windows-";
  if (!isCoordinator()) {
    // Odd ranks fail CharacterWrite and BlockWrite; even ranks stall instead, outside a
    // measurement in StreamHandling and while measuring in CharacterWrite.
    const bool odd = context.rank % 2 == 1;
    for (Measurement phase : phases) {
      const bool failed = phase != Measurement::StreamHandling && odd;
      std::string warnings = failed ? failureWarning(phase, context.rank) : "";
      // Two failures of one phase arrive as two lines.
      if (failed && phase == Measurement::BlockWrite) warnings += warnings;
      std::vector<StallRecord> stalls;
      if (!odd && phase == Measurement::StreamHandling) {
        stalls.push_back(stallOf(phase, false, ""));
      }
      if (!odd && phase == Measurement::CharacterWrite) {
        stalls.push_back(stallOf(phase, true, data + std::to_string(context.rank)));
      }
      sendKnownReport(context, *tables, sends, phase, warnings, stalls);
    }
    return;
  }
  // Figures are irrelevant here; only the recorded warnings and stalls are checked.
  const auto ignore = [](const std::string&, double, double) {};
  // Collected in the order rank 0 takes phases; printed in phase order.
  for (Measurement phase : phases)
    collectPhaseResults(context, *tables, phase, ignore, testing::quietProgress());
  const std::string ownFailure = "character write pass: " + data +
                                 "single.tmp: Is a directory (a transfer failed); its "
                                 "figures do not describe completed file operations";
  // SetUp guarantees a rank 1, and rank 1 is odd and failed, so this is true in every job this
  // test runs in.
  const bool workersFailed = workers() >= 1;
  EXPECT_EQ(anyMeasurementFailed(*tables), workersFailed);
  // Rank 0's own failure and measuring stall join the workers' records, so its lines lead their
  // measurement.
  recordCoordinatorWarnings(*tables, {ownFailure},
                            {stallOf(Measurement::BlockWrite, true, data + "single")});
  // Rank 0's own failure makes this true even if no worker failed.
  EXPECT_TRUE(anyMeasurementFailed(*tables));
  std::ostringstream console, results, warnings;
  // Nothing goes to the console. The results file gets every line with "Warning: ", and the
  // warnings stream gets only lines not already said.
  reportRecordedWarnings({console, results, warnings}, *tables);

  std::string expectedResults, expectedWarnings;
  // Every text goes to the results file; only texts not yet said go to the warnings stream as
  // well.
  const auto expect = [&](const std::string& text, bool alreadySaid) {
    expectedResults += "Warning: " + text + "\n";
    if (!alreadySaid) expectedWarnings += "quelvaric: warning: " + text + "\n";
  };
  const auto worker = [&](int k) {
    return "Thread:" + std::to_string(k) + " @" + fakeHostName(k) + ": ";
  };
  const std::string lead = "quelvaric: warning: ";
  // CharacterWrite comes first: rank 0's failure, then odd workers' failures and even workers'
  // measuring stalls, in rank order.
  expect(ownFailure, true);
  for (int k = 1; k <= workers(); ++k) {
    if (k % 2 == 1) {
      const std::string text = failureWarning(Measurement::CharacterWrite, k);
      // The worker's prefix replaces the lead, and the trailing newline is dropped.
      expect(worker(k) + text.substr(lead.size(), text.size() - lead.size() - 1), false);
    } else {
      // A stall during a measurement names the worker's phase and the stall's file.
      expect(worker(k) + "LowWrite phase: " + data + std::to_string(k) +
                 ": stalled: no answer from the file system for 25 s; its figures include that "
                 "wait",
             false);
    }
  }
  // BlockWrite comes next: rank 0's stall is new to the warnings stream, so it is not marked as
  // already said, unlike rank 0's failure.
  expect("block write pass: " + data +
             "single: stalled: no answer from the file system for 25 s; its figures include "
             "that wait",
         false);
  for (int k = 1; k <= workers(); k += 2) {
    const std::string text = failureWarning(Measurement::BlockWrite, k);
    // A worker's doubled warning yields two identical lines.
    for (int line = 0; line < 2; ++line) {
      expect(worker(k) + text.substr(lead.size(), text.size() - lead.size() - 1), false);
    }
  }
  // Stalls outside any measurement come last, in rank order.
  for (int k = 2; k <= workers(); k += 2) {
    expect(worker(k) +
               "stalled: no answer from the file system for 25 s before the first "
               "measurement",
           false);
  }
  EXPECT_EQ(results.str(), expectedResults);
  EXPECT_EQ(warnings.str(), expectedWarnings);
  // The console must stay empty; all these lines belong to the results file and the warnings
  // stream.
  EXPECT_EQ(console.str(), "");
}

// The coordinator's lines of all six phases, for known figures.
struct ExpectedCoordinatorText {
  // Console and results lines differ for workers (space after the prefix, "Access" against
  // "Accesses") and in some blank-line counts, so each channel is kept apart.
  std::vector<std::string> console;
  std::vector<std::string> results;

  void both(const std::string& line) {
    console.push_back(line);
    results.push_back(line);
  }
  void blanks(int consoleCount, int resultsCount) {
    // Blank lines are added separately per channel, since the two channels differ in how many they
    // expect at some points.
    console.insert(console.end(), consoleCount, "");
    results.insert(results.end(), resultsCount, "");
  }
};

SingleNodeRates knownSingleRates() {
  // Rates double from 1000 in kMeasurements order, so each measurement has a distinct single-node
  // rate to divide its improvement by.
  SingleNodeRates rates;
  double rate = 1000.0;
  for (Measurement m : kMeasurements) {
    rates[m] = rate;
    rate *= 2;
  }
  return rates;
}
const SingleNodeRates kSingleRates = knownSingleRates();

// The coordinator's report of the phases that count counted.
void reportPhasesCounting(Counted counted, const RunContext& context, RankTables& tables,
                          CapturedChannels& captured) {
  // Only sections counting the given unit are reported, in the order sectionsCounting returns
  // them.
  for (const MeasurementSection& section : sectionsCounting(counted)) {
    reportClusterSection(
        {context, tables, captured.channels, kSingleRates, testing::quietProgress()}, section);
  }
}

void runCoordinatorPhases(const RunContext& context, RankTables& tables,
                          CapturedChannels& captured) {
  for (const MeasurementSection& section : measurementSections()) {
    reportClusterSection(
        {context, tables, captured.channels, kSingleRates, testing::quietProgress()}, section);
  }
}

void runWorkerPhasesCounting(Counted counted, const RunContext& context, RankTables& tables,
                             ResultSends& sends, std::ostream& console, std::ostream& warnings) {
  // This is the worker's side of reportPhasesCounting: the same sections, each measured and sent.
  for (const MeasurementSection& section : sectionsCounting(counted)) {
    runWorkerSection({context, kSmall, tables, console, warnings, testing::quietProgress(), sends},
                     section);
  }
}

double phaseTotalOf(int phase, int workers) {
  // For example, phase 0 with three workers gives 1048576·(1+2+3) = 6291456.
  double total = 0.0;
  for (int k = 1; k <= workers; ++k) total += knownRate(phase, k);
  return total;
}

void addHandlingPhase(ExpectedCoordinatorText& text, int phase, const std::string& heading,
                      double singleRate, int workers) {
  text.both(heading);
  text.blanks(1, 1);
  for (int k = 1; k <= workers; ++k) {
    const std::string prefix = "Thread:" + std::to_string(k) + " @" + fakeHostName(k);
    const std::string elapsed = number(knownElapsed(phase, k));
    const std::string rate = number(knownRate(phase, k));
    text.console.push_back(prefix + " The system spent: " + elapsed + " Secs.");
    text.console.push_back(prefix + " The system could process " + rate + " Files/sec.");
    // Results lines join the prefix and text with no space, unlike console lines.
    text.results.push_back(prefix + "The system spent: " + elapsed + " Secs.");
    text.results.push_back(prefix + "The system could process " + rate + " Files/sec.");
  }
  const double total = phaseTotalOf(phase, workers);
  text.both("Overall, The system could process: " + number(total) + " Files/sec.");
  // The improvement is the workers' total over the single-node rate. For example, 6291456 over
  // 1000 prints as 6291.46.
  text.both("Multi-Thread Improvements: " + number(total / singleRate) + " times.");
  // The console expects three blank lines here and the results file two.
  text.blanks(3, 2);
  // The average is per worker, not per process; rank 0 is left out.
  text.both("Among all nodes, the average process per thread was: " + number(total / workers) +
            " Files/sec.");
  text.blanks(1, 1);
}

void addThroughputWorkers(ExpectedCoordinatorText& text, int phase, const char* elapsedUnit,
                          int workers) {
  for (int k = 1; k <= workers; ++k) {
    const std::string prefix = "Thread:" + std::to_string(k) + " @" + fakeHostName(k);
    const double rate = knownRate(phase, k);
    const std::string spent =
        prefix + " The system spent: " + number(knownElapsed(phase, k)) + elapsedUnit;
    const std::string conventionally =
        "Conventionally, it was: " + number(rate / 1048576) + " MB/sec.";
    text.console.push_back(spent);
    // Only the console says "Access"; the results line below says "Accesses".
    text.console.push_back(prefix + " It was: " + number(rate / 1e6) + " Millions Access/sec.");
    text.console.push_back(conventionally);
    text.results.push_back(spent);
    text.results.push_back(prefix + " It was: " + number(rate / 1e6) + " Millions Accesses/sec.");
    text.results.push_back(conventionally);
  }
}

void addThroughputSummary(ExpectedCoordinatorText& text, int writePhase, int readPhase,
                          double singleWrite, double singleRead, int workers, int blanksBefore,
                          const std::string& word, const char* writeAverageUnit) {
  const double write = phaseTotalOf(writePhase, workers);
  const double read = phaseTotalOf(readPhase, workers);
  text.blanks(blanksBefore, blanksBefore);
  // The missing space in "sec.to" must match byte for byte.
  text.both("Overall, It was: " + number(write / 1e6) + " Millions Accesses/sec.to Write");
  text.both("Conventionally, total writing speed was: " + number(write / 1048576) + " MB/sec.");
  text.both("Multi-Thread Improvements: " + number(write / singleWrite) + " times.");
  text.both("Overall, It was: " + number(read / 1e6) + " Millions Accesses/sec.to Read");
  text.both("Conventionally, total reading speed was: " + number(read / 1048576) + " MB/sec.");
  text.both("Multi-Thread Improvements: " + number(read / singleRead) + " times.");
  text.blanks(2, 2);
  text.both("Among all nodes, the average " + word + " writing process per thread was: " +
            number(write / workers / 1048576) + writeAverageUnit);
  text.blanks(1, 1);
  text.both("Among all nodes, the average " + word +
            " reading process per thread was: " + number(read / workers / 1048576) + "  MB/sec.");
}

ExpectedCoordinatorText expectedCoordinatorText(int workers) {
  ExpectedCoordinatorText text;
  text.both("Multi-Thread Enabled:");
  addHandlingPhase(text, 0, "Power of Handling Files -- Lower",
                   kSingleRates[Measurement::StreamHandling], workers);
  addHandlingPhase(text, 1, "Power of Handling Files -- Higher",
                   kSingleRates[Measurement::DescriptorHandling], workers);
  text.both("Multi-Thread Enabled:");
  text.both("Low writing and reading speeds:");
  text.blanks(1, 1);
  // Phase 2 is the low write and phase 3 the low read, so their worker lines differ only in the
  // unit of elapsed time.
  addThroughputWorkers(text, 2, " Secs. to Write.", workers);
  addThroughputWorkers(text, 3, " Secs. to Read.", workers);
  addThroughputSummary(text, 2, 3, kSingleRates[Measurement::CharacterWrite],
                       kSingleRates[Measurement::CharacterRead], workers, 2, "low", " MB/sec.");
  text.blanks(1, 1);
  text.both("Multi-Thread Enabled:");
  text.both("High writing and reading speeds:");
  text.blanks(1, 1);
  // In the high section the read workers (phase 4) print before the write workers (phase 5).
  addThroughputWorkers(text, 4, " Secs. to Read.", workers);
  addThroughputWorkers(text, 5, " Secs. to Write.", workers);
  addThroughputSummary(text, 5, 4, kSingleRates[Measurement::BlockWrite],
                       kSingleRates[Measurement::BlockRead], workers, 1, "high", "  MB/sec.");
  return text;
}

// Every line gets a newline, the last included, so compared output must end with one.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(ClusterTest, CoordinatorPrintsEveryPhaseLineByLineOnBothChannels) {
  // Workers send known figures for all six phases without measuring anything.
  if (!isCoordinator()) {
    for (int phase = 0; phase < kMeasurementCount; ++phase) {
      sendKnownReport(context, *tables, sends, static_cast<Measurement>(phase));
    }
    return;
  }
  CapturedChannels captured;
  runCoordinatorPhases(context, *tables, captured);
  const ExpectedCoordinatorText expected = expectedCoordinatorText(workers());
  EXPECT_EQ(captured.console.str(), joinLines(expected.console));
  EXPECT_EQ(captured.results.str(), joinLines(expected.results));
  // No phase failed, so no warning may appear.
  EXPECT_EQ(captured.warnings.str(), "");
}

// Every printed rate, times its printed elapsed time, gives the count that
// worker moved in that phase (within the six-digit rounding of both).
void expectCounts(const std::vector<testing::WorkerFigures>& figures, std::size_t firstBlock,
                  int workers, const std::function<double(int)>& count) {
  // Figures come in blocks of workers() lines, one block per phase in printed order.
  ASSERT_GE(figures.size(), firstBlock + workers);
  for (int k = 1; k <= workers; ++k) {
    const testing::WorkerFigures& worker = figures[firstBlock + k - 1];
    EXPECT_EQ(worker.rank, k);
    // Each printed figure is rounded to six digits, giving a relative error of up to 5e-6 each;
    // 2e-5 covers the product of the two.
    EXPECT_NEAR(worker.rate * worker.elapsed, count(k), count(k) * 2e-5)
        << "block " << firstBlock + k - 1;
  }
}

TEST_F(ClusterTest, WorkersMeasureOnFilesOfTheirOwn) {
  if (isCoordinator()) {
    CapturedChannels captured;
    runCoordinatorPhases(context, *tables, captured);
    const auto figures = testing::workerFiguresIn(captured.console.str());
    // Each of the six phases prints one rate and elapsed pair per worker.
    ASSERT_EQ(figures.size(), 6u * workers());
    const double length = static_cast<double>(kSmall.characterCount);
    for (int phase = 0; phase < 6; ++phase) {
      SCOPED_TRACE("phase " + std::to_string(phase));
      // Rank 1 moves 4096 + 2048, rank 2 4096 + 1365, rank 3 4096 + 1024.
      expectCounts(figures, phase * workers(), workers(), [&](int k) {
        // For example, rank 3 moves 4096 + 1024 characters in each character or byte phase, and 64
        // files in each handling phase.
        return phase < 2 ? 64.0 : length + kSmall.characterCount / (k + 1);
      });
    }
    EXPECT_EQ(captured.warnings.str(), "");
    return;
  }
  testing::TempFolder folder;
  std::ostringstream console;
  std::ostringstream warnings;
  runWorkerPhasesCounting(Counted::Files, context, *tables, sends, console, warnings);
  // The handling phases must remove every file they create.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "no file of the handling phases stays";

  // Counting system calls around the character phases checks that each character costs its own
  // call.
  const auto before = testing::systemCallCounts();
  runWorkerPhasesCounting(Counted::Characters, context, *tables, sends, console, warnings);
  const auto after = testing::systemCallCounts();
  // For example, rank 1 gives n = 2048, so its writes must lie between 6144 and 6208.
  const std::int64_t n = kSmall.characterCount / (context.rank + 1);
  const std::int64_t writes = after.writes - before.writes;
  const std::int64_t reads = after.reads - before.reads;
  EXPECT_GE(writes, kSmall.characterCount + n) << "one write per character";
  EXPECT_LE(writes, kSmall.characterCount + n + 64);
  EXPECT_GE(reads, kSmall.characterCount + 1 + n) << "one read per character";
  EXPECT_LE(reads, kSmall.characterCount + 1 + n + 64);

  runWorkerPhasesCounting(Counted::Bytes, context, *tables, sends, console, warnings);
  const std::string host = fakeHostName(context.rank);
  const std::string dataName = "data64-windows-" + std::to_string(context.rank) + " @" + host;
  // Both files must hold exactly characterCount bytes of 0x0B after the byte phases.
  const std::string data = std::string(kSmall.characterCount, '\x0B');
  EXPECT_TRUE(testing::readFile(dataName + ".tmp") == data) << dataName << ".tmp";
  EXPECT_TRUE(testing::readFile(dataName) == data) << dataName;
  EXPECT_EQ(console.str(), "");
  EXPECT_EQ(warnings.str(), "");
}

double secondsNow() {
  // Seconds on the steady clock as a double, used to compare a worker's finish with the end of the
  // coordinator's pause.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Workers measure while the coordinator runs its single-node suite, here a
// pause without MPI calls: none of their result sends may wait for it.
TEST_F(ClusterTest, WorkersFinishEveryPhaseWhileTheCoordinatorIsBusy) {
  // A tag other than the results' tag 0, so the finish time cannot be matched as a result message.
  constexpr int kDoneTag = 1;
  if (isCoordinator()) {
    // The pause makes no MPI calls, so nothing on rank 0 receives while workers send.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double suiteEnd = secondsNow();
    CapturedChannels captured;
    runCoordinatorPhases(context, *tables, captured);
    for (int k = 1; k <= workers(); ++k) {
      double workerDone = 0.0;
      MPI_Recv(&workerDone, 1, MPI_DOUBLE, k, kDoneTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      // A worker that finished before the pause ended cannot have waited for rank 0 to receive its
      // results.
      EXPECT_LT(workerDone, suiteEnd)
          << "worker " << k << " finished " << workerDone - suiteEnd << " s after the pause ended";
    }
    return;
  }
  testing::TempFolder folder;
  std::ostringstream console;
  std::ostringstream warnings;
  runWorkerPhases({context, kSmall, *tables, console, warnings, testing::quietProgress(), sends});
  const double done = secondsNow();
  MPI_Send(&done, 1, MPI_DOUBLE, 0, kDoneTag, MPI_COMM_WORLD);
}

TEST_F(ClusterTest, BlockPhasesTakeTheLengthFromTheDataFile) {
  const struct {
    const char* name;
    bool exists;
    std::int64_t length;
  } cases[] = {{"1000 bytes", true, 1000}, {"empty", true, 0}, {"missing", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each phase runs once per process: fresh tables, closed streams.
    sends.complete();
    tables = createRankTables();
    if (isCoordinator()) {
      CapturedChannels captured;
      reportPhasesCounting(Counted::Bytes, context, *tables, captured);
      const auto figures = testing::workerFiguresIn(captured.console.str());
      // 1000 bytes: rank 1 moves 1000 + 500, rank 2 1000 + 333.
      for (std::size_t block : {std::size_t{0}, std::size_t(workers())}) {
        expectCounts(figures, block, workers(),
                     [&](int k) { return static_cast<double>(c.length + c.length / (k + 1)); });
      }
      continue;
    }
    testing::TempFolder folder;
    // This puts the rank in its own slot, as the character phases leave it.
    tables->ownRanks[context.rank] = context.rank;  // as the character phases leave it
    buildRankDataName(tables->rankDataName, context.rank, context.processorName());
    // Written as the character phases leave it: their stream still open.
    if (c.exists) {
      // The stream is left open after flushing, as the character phases leave it.
      FileWriteStream& out = tables->characterWriteOut[context.rank];
      out.open(tables->rankDataName);
      out << std::string(c.length, '\x0B') << std::flush;
    }
    std::ostringstream console;
    std::ostringstream warnings;
    runWorkerPhasesCounting(Counted::Bytes, context, *tables, sends, console, warnings);
    // A missing file counts as 0 bytes, the same as an empty one.
    EXPECT_EQ(tables->rankByteCount[context.rank], c.length);
    buildRankCopyName(tables->rankCopyName, context.rank, context.processorName());
    EXPECT_TRUE(testing::readFile(tables->rankCopyName) == std::string(c.length, '\x0B'));
    // An empty or missing data file leaves HighWrite nothing to write.
    EXPECT_EQ(warnings.str().empty(), c.length > 0) << warnings.str();
    // The one warning of an empty or missing file names the HighWrite phase.
    EXPECT_EQ(warnings.str().find("HighWrite phase: ") != std::string::npos, c.length == 0)
        << warnings.str();
  }
}

TEST_F(ClusterTest, WorkersReportEveryPhaseWhereNothingCanBeCreated) {
  if (isCoordinator()) {
    CapturedChannels captured;
    runCoordinatorPhases(context, *tables, captured);
    const auto lines = testing::splitLines(captured.console.str());
    for (int k = 1; k <= workers(); ++k) {
      const std::string prefix = "Thread:" + std::to_string(k) + " @" + fakeHostName(k) + " ";
      // There are two prefixed lines per handling phase and per throughput phase: 2·2 + 4·2 = 12.
      // The third throughput line carries no prefix.
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }),
                4 + 4 * 2)
          << "two lines per file-handling phase and per throughput phase for worker " << k;
    }
    // A failed handling phase still reports 64 as its count.
    expectCounts(testing::workerFiguresIn(captured.console.str()), 0, workers(),
                 [](int) { return 64.0; });
    return;
  }
  testing::RemovedFolder folder;
  std::ostringstream console;
  std::ostringstream warnings;
  runWorkerPhases({context, kSmall, *tables, console, warnings, testing::quietProgress(), sends});
  // The console gets a single line, and each phase's reason goes to the warnings stream.
  EXPECT_EQ(console.str(), "Unable to open file\n");
  const auto lines = testing::splitLines(warnings.str());
  const char* const phases[] = {"HandlingLower", "HandlingHigher", "LowWrite",
                                "LowRead",       "HighRead",       "HighWrite"};
  // There is exactly one warning per phase, in phase order.
  ASSERT_EQ(lines.size(), 6u) << warnings.str();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(std::string("quelvaric: warning: ") + phases[i] + " phase: ", 0), 0u)
        << lines[i];
    EXPECT_NE(lines[i].find("No such file or directory"), std::string::npos) << lines[i];
  }
  // The first handling phase reports every one of its 64 creates as failed.
  EXPECT_NE(lines[0].find("64 of 64 creates failed"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace quelvaric
