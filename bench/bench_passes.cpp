// Compares the project's character and block passes with minimal
// hand-written loops doing the same accesses, and with raw POSIX calls as
// the floor of what the kernel allows. Run under mpiexec with two processes:
// rank 0 compares the single-node passes, then rank 1 the worker passes
// while rank 0 only collects their reports.
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "cluster/block_phases.h"
#include "cluster/character_phases.h"
#include "single/block_test.h"
#include "single/character_test.h"

namespace {

using namespace quelvaric;

constexpr Workload kBenchWorkload{0, 1 << 21, 1 << 20};
// The block passes move a file of the program's size; a smaller one makes
// them too short to time.
constexpr std::int64_t kBlockFileLength = 1 << 24;
constexpr int kRounds = 11;
constexpr char kFill = 11;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Rates of the four passes: character write, character read, block read, block write.
using PassRates = std::array<double, 4>;

// Rewrites the data file at the block passes' length, outside any timing.
void growDataFile(const char* name) {
  std::ofstream out(name, std::ios::out | std::ios::binary);
  const std::string chunk(1 << 20, kFill);
  for (std::int64_t written = 0; written < kBlockFileLength; written += chunk.size()) {
    out.write(chunk.data(), chunk.size());
  }
}

double timed(const std::function<void()>& work) {
  const double start = MPI_Wtime();
  work();
  return MPI_Wtime() - start;
}

// The same accesses as the project's passes, written plainly with streams.
PassRates minimalStreamPasses(const char* data, const char* copy, std::int64_t first,
                              std::int64_t second, std::int64_t blockDivisor) {
  PassRates rates{};
  const double accesses = static_cast<double>(first + second);
  std::ofstream out;
  rates[0] = accesses / timed([&] {
               out.open(data, std::ios::out | std::ios::binary);
               for (std::int64_t i = 0; i < first; ++i) out.put(kFill).flush();
               out.seekp(second);
               for (std::int64_t i = 0; i < second; ++i) out.put(kFill).flush();
             });
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  rates[1] = accesses / timed([&] {
               in.open(data, std::ios::in | std::ios::binary);
               while (in.get(), in.sync(), !in.eof()) {
               }
               in.clear();
               in.seekg(second);
               for (std::int64_t i = 0; i < second; ++i) in.get(), in.sync();
               in.close();
             });
  std::unique_ptr<char[]> block;
  std::int64_t size = 0;
  std::ifstream blockIn;
  const double readElapsed = timed([&] {
    blockIn.open(data, std::ios::in | std::ios::binary);
    blockIn.seekg(0, std::ios::end);
    size = blockIn.tellg();
    blockIn.seekg(0);
    block.reset(new char[size]);
    blockIn.read(block.get(), size);
    blockIn.seekg(size / blockDivisor);
    blockIn.read(block.get(), size / blockDivisor);
  });
  const std::int64_t blockSecond = size / blockDivisor;
  rates[2] = static_cast<double>(size + blockSecond) / readElapsed;
  std::ofstream blockOut;
  rates[3] = static_cast<double>(size + blockSecond) / timed([&] {
               blockOut.open(copy, std::ios::out | std::ios::binary);
               blockOut.write(block.get(), size).flush();
               blockOut.seekp(blockSecond);
               blockOut.write(block.get(), blockSecond).flush();
             });
  return rates;
}

PassRates posixPasses(const char* data, const char* copy, std::int64_t first, std::int64_t second,
                      std::int64_t blockDivisor) {
  PassRates rates{};
  const double accesses = static_cast<double>(first + second);
  char c = kFill;
  int fd = -1;
  rates[0] = accesses / timed([&] {
               fd = open(data, O_WRONLY | O_CREAT | O_TRUNC, 0644);
               for (std::int64_t i = 0; i < first; ++i) (void)!write(fd, &c, 1);
               lseek(fd, second, SEEK_SET);
               for (std::int64_t i = 0; i < second; ++i) (void)!write(fd, &c, 1);
             });
  close(fd);
  rates[1] = accesses / timed([&] {
               fd = open(data, O_RDONLY);
               while (read(fd, &c, 1) == 1) {
               }
               lseek(fd, second, SEEK_SET);
               for (std::int64_t i = 0; i < second; ++i) (void)!read(fd, &c, 1);
               close(fd);
             });
  std::unique_ptr<char[]> block;
  std::int64_t size = 0;
  const double readElapsed = timed([&] {
    fd = open(data, O_RDONLY);
    size = lseek(fd, 0, SEEK_END);
    block.reset(new char[size]);
    (void)!pread(fd, block.get(), size, 0);
    (void)!pread(fd, block.get(), size / blockDivisor, size / blockDivisor);
  });
  close(fd);
  const std::int64_t blockSecond = size / blockDivisor;
  rates[2] = static_cast<double>(size + blockSecond) / readElapsed;
  rates[3] = static_cast<double>(size + blockSecond) / timed([&] {
               fd = open(copy, O_WRONLY | O_CREAT | O_TRUNC, 0644);
               (void)!pwrite(fd, block.get(), size, 0);
               (void)!pwrite(fd, block.get(), blockSecond, blockSecond);
             });
  close(fd);
  return rates;
}

void printComparison(const char* who, const std::vector<PassRates>& project,
                     const std::vector<PassRates>& minimal, const std::vector<PassRates>& posix) {
  const char* const passes[] = {"character write", "character read", "block read", "block write"};
  std::printf("%s, median of %d alternating rounds:\n", who, kRounds);
  std::printf("  %-16s %14s %14s %14s %10s %10s\n", "pass", "project/s", "minimal/s", "posix/s",
              "vs minimal", "vs posix");
  for (int p = 0; p < 4; ++p) {
    std::vector<double> ratioMinimal;
    std::vector<double> ratioPosix;
    std::vector<double> projectRates, minimalRates, posixRates;
    for (int r = 0; r < kRounds; ++r) {
      ratioMinimal.push_back(project[r][p] / minimal[r][p]);
      ratioPosix.push_back(project[r][p] / posix[r][p]);
      projectRates.push_back(project[r][p]);
      minimalRates.push_back(minimal[r][p]);
      posixRates.push_back(posix[r][p]);
    }
    std::printf("  %-16s %14.4g %14.4g %14.4g %10.3f %10.3f\n", passes[p], median(projectRates),
                median(minimalRates), median(posixRates), median(ratioMinimal), median(ratioPosix));
  }
  std::fflush(stdout);
}

// Even rounds measure the project first, odd rounds last, so that neither
// side always meets a warm cache or a grown heap.
void alternate(int round, const std::function<void()>& first, const std::function<void()>& second) {
  if (round % 2 == 0) {
    first();
    second();
  } else {
    second();
    first();
  }
}

std::ostream& nullStream() {
  static std::ostream null(nullptr);
  return null;
}

void compareSingleNodePasses() {
  std::vector<PassRates> project, minimal, posix;
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  for (int round = 0; round < kRounds; ++round) {
    const auto measureProject = [&] {
      SingleNodeStreams streams;
      SingleNodeRates rates;
      std::unique_ptr<char[]> block;
      characterTest(quiet, kBenchWorkload, streams, rates);
      growDataFile(kSingleDataFile);
      blockTest(quiet, streams, rates, block);
      project.push_back(
          {rates.characterWrite, rates.characterRead, rates.blockRead, rates.blockWrite});
    };
    const auto measureOthers = [&] {
      minimal.push_back(minimalStreamPasses("minimal.tmp", "minimal", kBenchWorkload.characterCount,
                                            kBenchWorkload.characterSecondCount, 2));
      posix.push_back(posixPasses("posix.tmp", "posix", kBenchWorkload.characterCount,
                                  kBenchWorkload.characterSecondCount, 2));
    };
    alternate(round, measureProject, measureOthers);
  }
  printComparison("single-node passes", project, minimal, posix);
}

void compareWorkerPasses(const RunContext& context) {
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  std::vector<PassRates> project, minimal, posix;
  const std::int64_t second = kBenchWorkload.characterCount / (context.rank + 1);
  for (int round = 0; round < kRounds; ++round) {
    auto tables = createRankTables();
    if (context.rank == 0) {
      coordinatorCharacterPhases(context, *tables, quiet, SingleNodeRates{});
      coordinatorBlockPhases(context, *tables, quiet, SingleNodeRates{});
      continue;
    }
    const auto measureProject = [&] {
      workerCharacterPhases(context, kBenchWorkload, *tables, nullStream(), nullStream());
      growDataFile(tables->rankDataName);
      workerBlockPhases(context, *tables, nullStream());
      project.push_back({tables->times(ClusterPhase::CharacterWrite).rate[context.rank],
                         tables->times(ClusterPhase::CharacterRead).rate[context.rank],
                         tables->times(ClusterPhase::BlockRead).rate[context.rank],
                         tables->times(ClusterPhase::BlockWrite).rate[context.rank]});
    };
    const auto measureOthers = [&] {
      minimal.push_back(minimalStreamPasses("minimal-worker.tmp", "minimal-worker",
                                            kBenchWorkload.characterCount, second,
                                            context.rank + 1));
      posix.push_back(posixPasses("posix-worker.tmp", "posix-worker", kBenchWorkload.characterCount,
                                  second, context.rank + 1));
    };
    alternate(round, measureProject, measureOthers);
  }
  if (context.rank == 1) printComparison("worker passes (rank 1)", project, minimal, posix);
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  RunContext context;
  MPI_Comm_size(MPI_COMM_WORLD, &context.worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &context.rank);
  MPI_Get_processor_name(context.processorName, &context.processorNameLength);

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
