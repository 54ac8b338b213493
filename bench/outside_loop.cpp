// The character passes' system calls in a process of their own, to tell
// what an MPI process adds to them. One measurement per run, the caller
// alternates them (bench/outside.sh):
//
//   outside_loop alone|thread <characters> <second pass>
//   outside_loop_mpi mpi|program <characters> <second pass>
//
// alone:   the bare loop (one write or read of one byte per character, the
//          seek to the middle and the second pass), in a process that never
//          starts MPI and has one thread;
// thread:  the same with one more thread that only sleeps, as an MPI
//          library's helper threads do;
// thread-raw: the same, the calls made with syscall() instead of the C
//          library's read and write (no cancellation-point bookkeeping),
//          as the program's file streams make them on Linux;
// private: thread-raw in a thread with a descriptor table of its own
//          (unshare(CLONE_FILES)): the kernel's single-threaded fast path;
// mpi:     the same bare loop after MPI_Init;
// program: the program's own single-node character passes after MPI_Init;
// program-multiple: the same after MPI_Init_thread at MPI_THREAD_MULTIPLE,
//          the level the program asks for its line for the whole job;
// threads: (outside_loop_mpi) the threads of the process after MPI_Init,
//          by name, instead of a measurement.
//
// Prints "<write rate> <read rate>" in characters per second.
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#ifdef QUELVARIC_BENCH_MPI
#include <mpi.h>

#include <memory>

#include "single/single_node.h"
#endif

namespace {

constexpr char kData[] = "outside-loop.tmp";

double secondsOf(const std::chrono::steady_clock::duration& d) {
  return std::chrono::duration<double>(d).count();
}

bool rawCalls = false;

long writeOne(int fd, char* c) {
  return rawCalls ? syscall(SYS_write, fd, c, 1) : write(fd, c, 1);
}

long readOne(int fd, char* c) {
  return rawCalls ? syscall(SYS_read, fd, c, 1) : read(fd, c, 1);
}

// The accesses of the program's character passes, as bare calls.
void bareLoop(std::int64_t first, std::int64_t second, double& writeRate, double& readRate) {
  const double accesses = static_cast<double>(first + second);
  char c = '8';
  auto start = std::chrono::steady_clock::now();
  int fd = open(kData, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (std::int64_t i = 0; i < first; ++i) writeOne(fd, &c);
  lseek(fd, second, SEEK_SET);
  for (std::int64_t i = 0; i < second; ++i) writeOne(fd, &c);
  writeRate = accesses / secondsOf(std::chrono::steady_clock::now() - start);
  close(fd);
  start = std::chrono::steady_clock::now();
  fd = open(kData, O_RDONLY);
  while (readOne(fd, &c) == 1) {
  }
  lseek(fd, second, SEEK_SET);
  for (std::int64_t i = 0; i < second; ++i) readOne(fd, &c);
  close(fd);
  readRate = accesses / secondsOf(std::chrono::steady_clock::now() - start);
  unlink(kData);
}

#ifdef QUELVARIC_BENCH_MPI
std::ostream& nullStream() {
  static std::ostream null(nullptr);
  return null;
}

void programPasses(std::int64_t first, std::int64_t second, double& writeRate, double& readRate) {
  using namespace quelvaric;
  const ReportChannels quiet{nullStream(), nullStream(), nullStream()};
  const Workload workload{1, first, second};
  SingleNodeStreams streams;
  SingleNodeRates rates;
  std::unique_ptr<char[]> block;
  Progress noProgress(0, 1, "bench", ProgressSettings::everyProcess(0));
  SingleNodeSuite suite{quiet, workload, streams, rates, block, noProgress};
  for (const MeasurementSection& section : sectionsCounting(Counted::Characters)) {
    runSingleNodeSection(suite, section);
  }
  writeRate = rates[Measurement::CharacterWrite];
  readRate = rates[Measurement::CharacterRead];
  unlink(kSingleDataFile);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <mode> <characters> <second pass>\n", argv[0]);
    return 2;
  }
  const std::int64_t first = std::atoll(argv[2]);
  const std::int64_t second = std::atoll(argv[3]);
  double writeRate = 0;
  double readRate = 0;
#ifdef QUELVARIC_BENCH_MPI
  const bool multiple = std::strcmp(argv[1], "program-multiple") == 0;
  int provided = 0;
  MPI_Init_thread(&argc, &argv, multiple ? MPI_THREAD_MULTIPLE : MPI_THREAD_FUNNELED, &provided);
  if (std::strcmp(argv[1], "threads") == 0) {
    std::string names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      names += (names.empty() ? "" : ", ") + name;
    }
    std::printf("%s\n", names.c_str());
    MPI_Finalize();
    return 0;
  }
  if (std::strcmp(argv[1], "program") == 0 || multiple) {
    programPasses(first, second, writeRate, readRate);
  } else {
    bareLoop(first, second, writeRate, readRate);
  }
  MPI_Finalize();
#else
  const std::string mode = argv[1];
  if (mode == "thread" || mode == "thread-raw" || mode == "private") {
    std::thread sleeper([] { pause(); });
    sleeper.detach();
    rawCalls = mode != "thread";
    if (mode == "private") unshare(CLONE_FILES);
    bareLoop(first, second, writeRate, readRate);
  } else {
    bareLoop(first, second, writeRate, readRate);
  }
#endif
  std::printf("%.0f %.0f\n", writeRate, readRate);
  return 0;
}
