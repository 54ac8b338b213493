// The program's passes with progress lines on and off, side by side. Run
// under mpiexec with two processes: rank 0 times its single-node passes,
// then rank 1 its worker phases while rank 0 only collects their results.
// Each round runs every pass twice, once with a progress thread that
// prints a line every second (thirty times as often as by default) and
// once without one, in alternating order, and prints the median of on /
// off. The progress lines go to standard error.
#include <mpi.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "cluster/cluster_phases.h"
#include "cluster/phase_report.h"
#include "single/single_node.h"

namespace {

using namespace quelvaric;
using namespace quelvaric::bench;

constexpr Workload kBenchWorkload{1 << 14, 1 << 20, 1 << 19};
constexpr int kRounds = 15;
// Creating and deleting files takes 10 % more or less time from one stretch
// to the next, so the handling passes of a round alternate in slices.
constexpr int kHandlingSlices = 8;
constexpr double kOnInterval = 1.0;
// The share the progress thread may take off a pass.
constexpr double kTolerance = 0.01;

using Rates = std::array<double, kMeasurementCount>;

Workload sliceWorkload() {
  Workload workload = kBenchWorkload;
  workload.handlingCount /= kHandlingSlices;
  return workload;
}

// The measurements that count counted, with progress on or off, into rates.
using Group = std::function<void(std::initializer_list<Counted>, Progress&, Rates&)>;

// One round: the handling passes in slices, then the character and block
// passes, each once with progress off (no thread at all) and once on (a
// thread that prints), in alternating order.
void measureRound(int round, const RunContext& context, const Group& group, Rates& off,
                  Rates& on) {
  const auto bothWays = [&](int turn, std::initializer_list<Counted> counted, Rates& offRates,
                            Rates& onRates) {
    settleWriteback();
    alternate(
        turn,
        [&] {
          Progress progress("bench", 0);
          group(counted, progress, offRates);
        },
        [&] {
          Progress progress("rank " + std::to_string(context.rank) + " (bench)", kOnInterval);
          progress.start();
          group(counted, progress, onRates);
          progress.stop();
        });
  };
  std::array<double, 2> offSeconds{}, onSeconds{};
  for (int slice = 0; slice < kHandlingSlices; ++slice) {
    Rates offSlice{}, onSlice{};
    bothWays(round + slice, {Counted::Files}, offSlice, onSlice);
    for (int m = 0; m < 2; ++m) {
      offSeconds[m] += 1.0 / offSlice[m];
      onSeconds[m] += 1.0 / onSlice[m];
    }
  }
  for (int m = 0; m < 2; ++m) {
    off[m] = kHandlingSlices / offSeconds[m];
    on[m] = kHandlingSlices / onSeconds[m];
  }
  bothWays(round, {Counted::Characters, Counted::Bytes}, off, on);
}

void printComparison(const char* who, const std::vector<Rates>& off, const std::vector<Rates>& on) {
  std::printf("%s, progress every %.0f s against none, median of %d alternating rounds:\n", who,
              kOnInterval, kRounds);
  std::printf("  %-20s %12s %12s %8s %13s %8s\n", "pass", "off", "on", "on/off", "middle half",
              "");
  for (const MeasurementTraits& traits : kMeasurementTable) {
    const int m = index(traits.measurement);
    std::vector<double> ratios, offRates, onRates;
    for (int r = 0; r < kRounds; ++r) {
      ratios.push_back(on[r][m] / off[r][m]);
      offRates.push_back(off[r][m]);
      onRates.push_back(on[r][m]);
    }
    const double ratio = median(ratios);
    std::sort(ratios.begin(), ratios.end());
    const bool within = std::abs(ratio - 1.0) <= kTolerance;
    std::printf("  %-20s %12.4g %12.4g %8.3f   %.3f-%.3f %8s\n", traits.progressName,
                median(offRates), median(onRates), ratio, ratios[kRounds / 4],
                ratios[3 * kRounds / 4], within ? "within" : "OUTSIDE");
  }
  std::printf("  (within: the median lies within %.0f %% of 1)\n", kTolerance * 100);
  std::fflush(stdout);
}

// A fresh suite for each group, as a run has one: the streams a pass
// leaves open are those of its own run. The block passes read a data file
// of the program's length.
void compareSingleNodePasses(const RunContext& context) {
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  const auto group = [&](std::initializer_list<Counted> counts, Progress& progress, Rates& rates) {
    SingleNodeStreams streams;
    SingleNodeRates measured;
    std::unique_ptr<char[]> block;
    const Workload workload = counts.size() == 1 ? sliceWorkload() : kBenchWorkload;
    SingleNodeSuite suite{quiet, workload, streams, measured, block, progress};
    for (Counted counted : counts) {
      if (counted == Counted::Bytes) growDataFile(kSingleDataFile);
      for (const MeasurementSection& section : sectionsCounting(counted)) {
        runSingleNodeSection(suite, section);
      }
    }
    for (Measurement m : kMeasurements) {
      if (measured[m] > 0) rates[index(m)] = measured[m];
    }
  };
  std::vector<Rates> off(kRounds), on(kRounds);
  for (int round = 0; round < kRounds; ++round) measureRound(round, context, group, off[round], on[round]);
  printComparison("single-node passes", off, on);
}

// Rank 1 measures with tables of its own for each group; rank 0 takes the
// same phases' results in the same order.
void compareWorkerPhases(const RunContext& context) {
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  const SingleNodeRates noRates{};
  const auto group = [&](std::initializer_list<Counted> counts, Progress& progress, Rates& rates) {
    auto tables = createRankTables();
    const Workload workload = counts.size() == 1 ? sliceWorkload() : kBenchWorkload;
    for (Counted counted : counts) {
      for (const MeasurementSection& section : sectionsCounting(counted)) {
        if (context.rank == 0) {
          Progress none("bench", 0);
          reportClusterSection({context, *tables, quiet, noRates, none}, section);
          continue;
        }
        if (counted == Counted::Bytes) growDataFile(tables->rankDataName);
        runWorkerSection({context, workload, *tables, nullStream(), nullStream(), progress},
                         section);
        for (const MeasurementTraits* member : section.members) {
          rates[index(member->measurement)] = tables->times(member->measurement).rate[context.rank];
        }
      }
    }
    if (context.rank != 0) completePhaseResults();
  };
  std::vector<Rates> off(kRounds), on(kRounds);
  for (int round = 0; round < kRounds; ++round) measureRound(round, context, group, off[round], on[round]);
  if (context.rank == 1) printComparison("worker phases (rank 1)", off, on);
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  RunContext context;
  MPI_Comm_size(MPI_COMM_WORLD, &context.worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &context.rank);
  char name[MPI_MAX_PROCESSOR_NAME] = {};
  int nameLength = 0;
  MPI_Get_processor_name(name, &nameLength);
  context.setProcessorName(name, nameLength);

  const auto folder = std::filesystem::temp_directory_path() /
                      ("quelvaric-progress-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  if (context.rank == 0) compareSingleNodePasses(context);
  MPI_Barrier(MPI_COMM_WORLD);
  // Rank 1 measures only after rank 0 is done, so the two never compete.
  if (context.worldSize == 2) compareWorkerPhases(context);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  MPI_Finalize();
  return 0;
}
