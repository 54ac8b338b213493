// The program's passes with progress lines on and off, side by side. Run
// as a job of one process, it times the single-node passes; of two, the
// worker phases of rank 1, while rank 0 only collects their results.
// Each slice of a round runs every pass twice, once with a progress thread
// that prints a line every second (thirty times as often as by default)
// and once without one, in alternating order; the median of on / off over
// all slices is printed. The progress lines go to standard error.
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "cluster/cluster_phases.h"
#include "cluster/phase_report.h"
#include "single/single_node.h"

namespace {

using namespace quelvaric;
using namespace quelvaric::bench;

// One slice of a round: each side runs every pass once at these counts.
constexpr Workload kSliceWorkload{4096, 1 << 18, 1 << 17};
constexpr int kRounds = 12;
// Creating files takes 10 % more or less time from one stretch to the next,
// and the other passes drift with what else the machine does: each round
// alternates the two sides in short slices, and every slice's ratio counts.
constexpr int kSlices = 8;
constexpr double kOnInterval = 1.0;
// The share the progress thread may take off a pass.
constexpr double kTolerance = 0.01;

using Rates = std::array<double, kMeasurementCount>;

// The passes that count counted, with progress on or off, into rates.
using Group = std::function<void(std::initializer_list<Counted>, Progress&, Rates&)>;

// One slice: the handling passes, then the character and block passes,
// each once with progress off (no thread at all) and once on (a thread
// that prints every second), in the order the slice's turn asks for.
void measureSlice(int turn, const RunContext& context, const Group& group, Rates& off, Rates& on) {
  for (const auto& counted :
       {std::initializer_list<Counted>{Counted::Files},
        std::initializer_list<Counted>{Counted::Characters, Counted::Bytes}}) {
    settleWriteback();
    alternate(
        turn,
        [&] {
          Progress progress(context.rank, context.worldSize, "bench",
                            ProgressSettings::everyProcess(0));
          group(counted, progress, off);
        },
        [&] {
          Progress progress(context.rank, context.worldSize, "bench",
                            ProgressSettings::everyProcess(kOnInterval));
          progress.start();
          group(counted, progress, on);
          progress.stop();
        });
  }
}

// The rank, counted from 0, of the order statistics that bound a 95 %
// interval of the median of n values (the binomial's normal approximation).
std::pair<std::size_t, std::size_t> medianInterval(std::size_t n) {
  const double half = 1.96 * std::sqrt(static_cast<double>(n)) / 2;
  const auto low = static_cast<std::size_t>(std::max(0.0, std::floor(n / 2.0 - half)));
  const auto high = static_cast<std::size_t>(std::min(n - 1.0, std::ceil(n / 2.0 + half)));
  return {low, high};
}

// The median of on / off over every slice of every round and its 95 %
// interval, and whether the median lies within the tolerance.
void printComparison(const char* who, const std::vector<Rates>& off, const std::vector<Rates>& on) {
  std::printf("%s, progress every %.0f s against none, median of %zu alternating slices:\n", who,
              kOnInterval, off.size());
  std::printf("  %-20s %12s %12s %8s %15s %8s\n", "pass", "off", "on", "on/off", "95% interval",
              "");
  for (const MeasurementTraits& traits : kMeasurementTable) {
    const int m = index(traits.measurement);
    std::vector<double> ratios, offRates, onRates;
    for (std::size_t i = 0; i < off.size(); ++i) {
      ratios.push_back(on[i][m] / off[i][m]);
      offRates.push_back(off[i][m]);
      onRates.push_back(on[i][m]);
    }
    const double ratio = median(ratios);
    std::sort(ratios.begin(), ratios.end());
    const auto [low, high] = medianInterval(ratios.size());
    const double lowest = ratios[low], highest = ratios[high];
    const bool shown = lowest > 1 || highest < 1;
    const char* verdict = std::abs(ratio - 1) <= kTolerance ? "within"
                          : shown                           ? "OUTSIDE"
                                                            : "noise";
    std::printf("  %-20s %12.4g %12.4g %8.3f   %.3f-%.3f %8s\n", traits.progressName,
                median(offRates), median(onRates), ratio, lowest, highest, verdict);
  }
  std::printf(
      "  (within: the median lies within %.0f %% of 1; OUTSIDE: it does not, and the 95 %% "
      "interval of the median leaves out 1; noise: it does not, but the interval holds 1)\n",
      kTolerance * 100);
  std::fflush(stdout);
}

void measureRounds(const char* who, const RunContext& context, const Group& group, bool printer) {
  std::vector<Rates> off, on;
  for (int round = 0; round < kRounds; ++round) {
    for (int slice = 0; slice < kSlices; ++slice) {
      Rates offRates{}, onRates{};
      measureSlice(round + slice, context, group, offRates, onRates);
      off.push_back(offRates);
      on.push_back(onRates);
    }
  }
  if (printer) printComparison(who, off, on);
}

// Waits for the other rank without taking a core: MPI's blocking calls
// poll, and a polling process would compete with the one that measures.
void waitQuietlyForMessageFrom(int source) {
  for (int arrived = 0; !arrived;) {
    MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, MPI_STATUS_IGNORE);
    if (!arrived) usleep(1000);
  }
}

// A fresh suite for each side, as a run has one: the streams a pass leaves
// open are those of its own run. The block passes read a data file of the
// program's length.
void compareSingleNodePasses(const RunContext& context) {
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  const auto group = [&](std::initializer_list<Counted> counts, Progress& progress, Rates& rates) {
    SingleNodeStreams streams;
    SingleNodeRates measured;
    std::unique_ptr<char[]> block;
    SingleNodeSuite suite{quiet, kSliceWorkload, streams, measured, block, progress};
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
  measureRounds("single-node passes", context, group, true);
}

// Rank 1 measures with tables of its own for each side; rank 0 takes the
// same phases' results in the same order.
void compareWorkerPhases(const RunContext& context) {
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  const SingleNodeRates noRates{};
  const auto group = [&](std::initializer_list<Counted> counts, Progress& progress, Rates& rates) {
    auto tables = createRankTables();
    ResultSends sends;
    for (Counted counted : counts) {
      for (const MeasurementSection& section : sectionsCounting(counted)) {
        if (context.rank == 0) {
          Progress none(0, 1, "bench", ProgressSettings::everyProcess(0));
          waitQuietlyForMessageFrom(1);
          reportClusterSection({context, *tables, quiet, noRates, none}, section);
          continue;
        }
        if (counted == Counted::Bytes) growDataFile(tables->rankDataName);
        runWorkerSection(
            {context, kSliceWorkload, *tables, nullStream(), nullStream(), progress, sends},
            section);
        for (const MeasurementTraits* member : section.members) {
          rates[index(member->measurement)] = tables->times(member->measurement).rate[context.rank];
        }
      }
    }
    sends.complete();
  };
  measureRounds("worker phases (rank 1)", context, group, context.rank == 1);
}

}  // namespace

int main(int argc, char** argv) {
  const RunContext context = startBenchmark(argc, argv);

  const auto folder = std::filesystem::temp_directory_path() /
                      ("quelvaric-progress-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  if (context.worldSize == 1) compareSingleNodePasses(context);
  if (context.worldSize == 2) compareWorkerPhases(context);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  MPI_Finalize();
  return 0;
}
