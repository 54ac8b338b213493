// Compares the project's file-handling, character and block passes with
// minimal hand-written stream loops doing the same accesses, and with bare
// POSIX call loops, the floor of what the kernel allows. Run under mpiexec with two processes:
// rank 0 compares the single-node passes, then rank 1 the worker passes
// while rank 0 only collects their reports.
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "cluster/cluster_phases.h"
#include "cluster/phase_report.h"
#include "cluster/rank_files.h"
#include "single/single_node.h"

namespace {

using namespace quelvaric;
using namespace quelvaric::bench;

Progress& noProgress() {
  static Progress progress(0, 1, "bench", ProgressSettings::everyProcess(0));
  return progress;
}

constexpr Workload kBenchWorkload{1 << 16, 1 << 21, 1 << 20};
// The ratio of one round moves by several per cent with what else the
// machine does; the median of 21 rounds, with the middle half of them
// shown beside it, tells a real gap from that.
constexpr int kRounds = 21;
// Creating and deleting files takes 10 % more or less time from one stretch
// to the next, whether the stretch is a few milliseconds or a second long.
// So within a round the handling passes run as slices, the two sides
// alternating, and the round's rate is that of all its slices together.
constexpr int kHandlingSlices = 16;

// Rates of the passes, one per measurement, in the table's order.
constexpr int kPassCount = kMeasurementCount;
using PassRates = std::array<double, kPassCount>;
// The bare loops below, the groups and the targets are written for these
// six passes: a new measurement needs its own loops here, and the build
// says so.
static_assert(kMeasurementCount == 6, "bench_passes.cpp has bare loops for six measurements");
// The least share of the bare loop's rate that each pass should reach.
constexpr double kTargets[kPassCount] = {0.97, 0.97, 0.95, 0.95, 0.0, 0.0};

// The passes in groups of what runs together: a group of the program's passes
// and the same group of the other loops run back to back, so that both sides
// of a comparison meet the same state of the page cache and of writeback.
enum class PassGroup { Handling, Character, Block };
constexpr PassGroup kPassGroups[] = {PassGroup::Handling, PassGroup::Character, PassGroup::Block};

// The bench's workload with the handling count of one slice.
Workload withHandlingCount(std::int64_t handlingCount) {
  Workload workload = kBenchWorkload;
  workload.handlingCount = handlingCount;
  return workload;
}

int slicesOf(PassGroup group) {
  return group == PassGroup::Handling ? kHandlingSlices : 1;
}

// The group's two passes among the measurements.
Counted countedBy(PassGroup group) {
  switch (group) {
    case PassGroup::Handling:
      return Counted::Files;
    case PassGroup::Character:
      return Counted::Characters;
    case PassGroup::Block:
      return Counted::Bytes;
  }
  return Counted::Files;
}

int firstPassOf(PassGroup group) {
  return 2 * static_cast<int>(group);
}

// Adds up the seconds per access of a group's slices, for both of its passes.
struct SliceSums {
  std::array<double, 2> secondsPerAccess{};
  void add(PassGroup group, const PassRates& rates) {
    for (int i = 0; i < 2; ++i) secondsPerAccess[i] += 1.0 / rates[firstPassOf(group) + i];
  }
  // Equal slices: the rate of all of them together.
  void store(PassGroup group, int slices, PassRates& rates) const {
    for (int i = 0; i < 2; ++i) rates[firstPassOf(group) + i] = slices / secondsPerAccess[i];
  }
};

// What a group of loops works on: the counts of the pass it mirrors.
struct LoopWork {
  const char* data;
  const char* copy;
  std::int64_t handling;
  std::int64_t first;
  std::int64_t second;
  std::int64_t blockDivisor;
  // The worker phases build their file's name anew in every iteration of
  // the handling loops (about 190 ns here), as they always have; the bare
  // loops that stand beside them do the same, or they would compare the
  // name's formatting with the system calls. Null for the single node.
  const RunContext* worker = nullptr;
};

// The name a worker's handling loops build in each iteration.
inline void buildWorkerName(const LoopWork& work) {
  static char name[kNameBufferSize];
  if (work.worker != nullptr) {
    buildRankDataName(name, work.worker->rank, work.worker->fileHostName());
  }
}

// The same accesses as the project's passes, written plainly with streams.
void minimalHandlingPasses(const LoopWork& work, PassRates& rates) {
  const double files = static_cast<double>(work.handling);
  std::ofstream handlingOut;
  std::ifstream handlingIn;
  rates[0] = files / timed([&] {
               for (std::int64_t i = 0; i < work.handling; ++i) {
                 handlingOut.open(work.data, std::ios::out | std::ios::binary);
                 handlingIn.open(work.data, std::ios::in | std::ios::binary);
                 handlingIn.close();
                 handlingOut.close();
                 std::remove(work.data);
               }
             });
  int descriptor = -1;
  rates[1] = files / timed([&] {
               for (std::int64_t i = 0; i < work.handling; ++i) {
                 descriptor = open(work.data, O_CREAT | O_RDWR, 0777);
                 close(descriptor);
                 std::remove(work.data);
               }
             });
}

void minimalCharacterPasses(const LoopWork& work, PassRates& rates) {
  const double accesses = static_cast<double>(work.first + work.second);
  std::ofstream out;
  rates[2] = accesses / timed([&] {
               out.open(work.data, std::ios::out | std::ios::binary);
               for (std::int64_t i = 0; i < work.first; ++i) out.put(kFill).flush();
               out.seekp(work.second);
               for (std::int64_t i = 0; i < work.second; ++i) out.put(kFill).flush();
             });
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  rates[3] = accesses / timed([&] {
               in.open(work.data, std::ios::in | std::ios::binary);
               while (in.get(), in.sync(), !in.eof()) {
               }
               in.clear();
               in.seekg(work.second);
               for (std::int64_t i = 0; i < work.second; ++i) in.get(), in.sync();
               in.close();
             });
}

void minimalBlockPasses(const LoopWork& work, PassRates& rates) {
  growDataFile(work.data);
  std::unique_ptr<char[]> block;
  std::int64_t size = 0;
  std::ifstream blockIn;
  const double readElapsed = timed([&] {
    blockIn.open(work.data, std::ios::in | std::ios::binary);
    blockIn.seekg(0, std::ios::end);
    size = blockIn.tellg();
    blockIn.seekg(0);
    block.reset(new char[size]);
    blockIn.read(block.get(), size);
    blockIn.seekg(size / work.blockDivisor);
    blockIn.read(block.get(), size / work.blockDivisor);
  });
  const std::int64_t blockSecond = size / work.blockDivisor;
  rates[4] = static_cast<double>(size + blockSecond) / readElapsed;
  std::ofstream blockOut;
  rates[5] = static_cast<double>(size + blockSecond) / timed([&] {
               blockOut.open(work.copy, std::ios::out | std::ios::binary);
               blockOut.write(block.get(), size).flush();
               blockOut.seekp(blockSecond);
               blockOut.write(block.get(), blockSecond).flush();
             });
}

// The flags the program's file streams open with: refuse links, never wait
// for a FIFO, no descriptor for child processes.
constexpr int kStreamFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The floor: bare POSIX calls, one per access, nothing else.
void posixHandlingPasses(const LoopWork& work, PassRates& rates) {
  const double files = static_cast<double>(work.handling);
  int fd = -1;
  int readFd = -1;
  rates[0] = files / timed([&] {
               for (std::int64_t i = 0; i < work.handling; ++i) {
                 buildWorkerName(work);
                 fd = open(work.data, O_WRONLY | O_CREAT | O_TRUNC | kStreamFlags, 0666);
                 readFd = open(work.data, O_RDONLY | kStreamFlags);
                 close(readFd);
                 close(fd);
                 unlink(work.data);
               }
             });
  rates[1] = files / timed([&] {
               for (std::int64_t i = 0; i < work.handling; ++i) {
                 buildWorkerName(work);
                 fd = open(work.data, O_CREAT | O_RDWR, 0777);
                 close(fd);
                 unlink(work.data);
               }
             });
}

void posixCharacterPasses(const LoopWork& work, PassRates& rates) {
  const double accesses = static_cast<double>(work.first + work.second);
  int fd = -1;
  char c = kFill;
  rates[2] = accesses / timed([&] {
               fd = open(work.data, O_WRONLY | O_CREAT | O_TRUNC, 0644);
               for (std::int64_t i = 0; i < work.first; ++i) (void)!write(fd, &c, 1);
               lseek(fd, work.second, SEEK_SET);
               for (std::int64_t i = 0; i < work.second; ++i) (void)!write(fd, &c, 1);
             });
  close(fd);
  rates[3] = accesses / timed([&] {
               fd = open(work.data, O_RDONLY);
               while (read(fd, &c, 1) == 1) {
               }
               lseek(fd, work.second, SEEK_SET);
               for (std::int64_t i = 0; i < work.second; ++i) (void)!read(fd, &c, 1);
               close(fd);
             });
}

void posixBlockPasses(const LoopWork& work, PassRates& rates) {
  growDataFile(work.data);
  int fd = -1;
  std::unique_ptr<char[]> block;
  std::int64_t size = 0;
  const double readElapsed = timed([&] {
    fd = open(work.data, O_RDONLY);
    size = lseek(fd, 0, SEEK_END);
    block.reset(new char[size]);
    (void)!pread(fd, block.get(), size, 0);
    (void)!pread(fd, block.get(), size / work.blockDivisor, size / work.blockDivisor);
  });
  close(fd);
  const std::int64_t blockSecond = size / work.blockDivisor;
  rates[4] = static_cast<double>(size + blockSecond) / readElapsed;
  rates[5] = static_cast<double>(size + blockSecond) / timed([&] {
               fd = open(work.copy, O_WRONLY | O_CREAT | O_TRUNC, 0644);
               (void)!pwrite(fd, block.get(), size, 0);
               (void)!pwrite(fd, block.get(), blockSecond, blockSecond);
             });
  close(fd);
}

// One group of the fstream loops and of the bare loops.
void otherLoops(PassGroup group, const LoopWork& minimalWork, const LoopWork& posixWork,
                PassRates& minimal, PassRates& posix) {
  switch (group) {
    case PassGroup::Handling:
      minimalHandlingPasses(minimalWork, minimal);
      posixHandlingPasses(posixWork, posix);
      break;
    case PassGroup::Character:
      minimalCharacterPasses(minimalWork, minimal);
      posixCharacterPasses(posixWork, posix);
      break;
    case PassGroup::Block:
      minimalBlockPasses(minimalWork, minimal);
      posixBlockPasses(posixWork, posix);
      break;
  }
}

void printComparison(const char* who, const std::vector<PassRates>& project,
                     const std::vector<PassRates>& minimal, const std::vector<PassRates>& posix) {
  std::printf(
      "%s, median of %d alternating rounds, the handling passes in %d alternating slices "
      "each (rates per second):\n",
      who, kRounds, kHandlingSlices);
  std::printf("  %-20s %12s %12s %12s %8s %13s %7s %7s\n", "pass", "program", "bare loop",
              "fstream", "/bare", "middle half", "target", "");
  for (int p = 0; p < kPassCount; ++p) {
    std::vector<double> ratios, projectRates, minimalRates, posixRates;
    for (int r = 0; r < kRounds; ++r) {
      ratios.push_back(project[r][p] / posix[r][p]);
      projectRates.push_back(project[r][p]);
      minimalRates.push_back(minimal[r][p]);
      posixRates.push_back(posix[r][p]);
    }
    const double ratio = median(ratios);
    std::sort(ratios.begin(), ratios.end());
    const bool hasTarget = kTargets[p] > 0.0;
    std::printf("  %-20s %12.4g %12.4g %12.4g %8.3f   %.3f-%.3f",
                traitsOf(kMeasurements[static_cast<std::size_t>(p)]).progressName,
                median(projectRates), median(posixRates), median(minimalRates), ratio,
                ratios[kRounds / 4], ratios[3 * kRounds / 4]);
    if (hasTarget) {
      std::printf(" %7.2f %7s\n", kTargets[p], ratio >= kTargets[p] ? "met" : "MISSED");
    } else {
      std::printf(" %7s\n", "-");
    }
  }
  std::fflush(stdout);
}

// Measures one group of the program's passes with the given handling count
// and stores their rates.
using ProjectGroup = std::function<void(PassGroup, std::int64_t handlingCount, PassRates&)>;

// One round: each group of the program's passes and of the other loops,
// back to back, in the round's order, slice by slice.
void measureRound(int round, const ProjectGroup& measureProject, const LoopWork& minimalWork,
                  const LoopWork& posixWork, PassRates& project, PassRates& minimal,
                  PassRates& posix) {
  for (const PassGroup group : kPassGroups) {
    settleWriteback();
    const int slices = slicesOf(group);
    LoopWork minimalSlice = minimalWork;
    LoopWork posixSlice = posixWork;
    minimalSlice.handling /= slices;
    posixSlice.handling /= slices;
    SliceSums projectSums, minimalSums, posixSums;
    for (int slice = 0; slice < slices; ++slice) {
      PassRates projectSlice{}, minimalRates{}, posixRates{};
      alternate(
          round + slice, [&] { measureProject(group, minimalSlice.handling, projectSlice); },
          [&] { otherLoops(group, minimalSlice, posixSlice, minimalRates, posixRates); });
      projectSums.add(group, projectSlice);
      minimalSums.add(group, minimalRates);
      posixSums.add(group, posixRates);
    }
    projectSums.store(group, slices, project);
    minimalSums.store(group, slices, minimal);
    posixSums.store(group, slices, posix);
  }
}

void compareSingleNodePasses() {
  std::vector<PassRates> project(kRounds), minimal(kRounds), posix(kRounds);
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  const LoopWork minimalWork{"minimal.tmp",
                             "minimal",
                             kBenchWorkload.handlingCount,
                             kBenchWorkload.characterCount,
                             kBenchWorkload.characterSecondCount,
                             2};
  LoopWork posixWork = minimalWork;
  posixWork.data = "posix.tmp";
  posixWork.copy = "posix";
  for (int round = 0; round < kRounds; ++round) {
    SingleNodeStreams streams;
    SingleNodeRates rates;
    std::unique_ptr<char[]> block;
    const auto measureProject = [&](PassGroup group, std::int64_t handlingCount,
                                    PassRates& measured) {
      const Workload workload = withHandlingCount(handlingCount);
      SingleNodeSuite suite{quiet, workload, streams, rates, block, noProgress()};
      if (group == PassGroup::Block) growDataFile(kSingleDataFile);
      for (const MeasurementSection& section : sectionsCounting(countedBy(group))) {
        runSingleNodeSection(suite, section);
      }
      for (Measurement m : kMeasurements) measured[index(m)] = rates[m];
    };
    measureRound(round, measureProject, minimalWork, posixWork, project[round], minimal[round],
                 posix[round]);
  }
  printComparison("single-node passes", project, minimal, posix);
}

void compareWorkerPasses(const RunContext& context) {
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  std::vector<PassRates> project(kRounds), minimal(kRounds), posix(kRounds);
  const std::int64_t second = kBenchWorkload.characterCount / (context.rank + 1);
  const LoopWork minimalWork{
      "minimal-worker.tmp",          "minimal-worker", kBenchWorkload.handlingCount,
      kBenchWorkload.characterCount, second,           context.rank + 1};
  LoopWork posixWork = minimalWork;
  posixWork.data = "posix-worker.tmp";
  posixWork.copy = "posix-worker";
  posixWork.worker = &context;
  const SingleNodeRates noRates{};
  for (int round = 0; round < kRounds; ++round) {
    auto tables = createRankTables();
    if (context.rank == 0) {
      for (const PassGroup group : kPassGroups) {
        for (int slice = 0; slice < slicesOf(group); ++slice) {
          for (const MeasurementSection& section : sectionsCounting(countedBy(group))) {
            reportClusterSection({context, *tables, quiet, noRates, noProgress()}, section);
          }
        }
      }
      continue;
    }
    const auto measureProject = [&](PassGroup group, std::int64_t handlingCount,
                                    PassRates& measured) {
      const Workload workload = withHandlingCount(handlingCount);
      ResultSends sends;
      if (group == PassGroup::Block) growDataFile(tables->rankDataName);
      for (const MeasurementSection& section : sectionsCounting(countedBy(group))) {
        runWorkerSection(
            {context, workload, *tables, nullStream(), nullStream(), noProgress(), sends}, section);
      }
      // The next slice sends from the same table entries.
      sends.complete();
      for (Measurement m : kMeasurements) {
        measured[index(m)] = tables->times(m).rate[context.rank];
      }
    };
    measureRound(round, measureProject, minimalWork, posixWork, project[round], minimal[round],
                 posix[round]);
  }
  if (context.rank == 1) {
    printComparison("worker passes (rank 1)", project, minimal, posix);
    std::printf(
        "  (the bare handling loops build the file's name in each iteration, as the "
        "worker phases do)\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const RunContext context = startBenchmark(argc, argv);

  const auto folder =
      std::filesystem::temp_directory_path() / ("quelvaric-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  if (context.rank == 0) compareSingleNodePasses();
  // Rank 1 measures only after rank 0 is done, so the two never compete.
  if (context.worldSize == 2) {
    compareWorkerPasses(context);
  } else if (context.rank == 0) {
    std::printf("(run with two processes to compare the worker passes as well)\n");
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  MPI_Finalize();
  return 0;
}
