#pragma once

// What the benchmarks of the passes share: their data, their timing and
// the order they alternate in.

#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/run_context.h"

namespace quelvaric::bench {

constexpr char kFill = 11;

// The block passes move a file of the program's size; a smaller one makes
// them too short to time.
constexpr std::int64_t kBlockFileLength = 1 << 24;

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Rewrites the data file at the block passes' length, outside any timing.
inline void growDataFile(const char* name) {
  std::ofstream out(name, std::ios::out | std::ios::binary);
  const std::string chunk(1 << 20, kFill);
  for (std::int64_t written = 0; written < kBlockFileLength; written += chunk.size()) {
    out.write(chunk.data(), chunk.size());
  }
}

inline double timed(const std::function<void()>& work) {
  const double start = MPI_Wtime();
  work();
  return MPI_Wtime() - start;
}

// Even rounds measure the project first, odd rounds last, so that neither
// side always meets a warm cache or a grown heap.
inline void alternate(int round, const std::function<void()>& first,
                      const std::function<void()>& second) {
  if (round % 2 == 0) {
    first();
    second();
  } else {
    second();
    first();
  }
}

// Writes back what earlier groups left dirty, so that no group is timed
// while the kernel flushes another's files.
inline void settleWriteback() {
  sync();
}

inline std::ostream& nullStream() {
  static std::ostream null(nullptr);
  return null;
}

// MPI started as the program starts it, and who this process is.
inline RunContext startBenchmark(int& argc, char**& argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  RunContext context;
  MPI_Comm_size(MPI_COMM_WORLD, &context.worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &context.rank);
  char name[MPI_MAX_PROCESSOR_NAME] = {};
  int nameLength = 0;
  MPI_Get_processor_name(name, &nameLength);
  context.setProcessorName(name, nameLength);
  return context;
}

}  // namespace quelvaric::bench
