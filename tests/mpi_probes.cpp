// Two of the program's MPI calls taken over, for whole runs of the small
// program that must be held or must hang where a real job would: the
// program's calls reach these definitions, which reach the MPI library
// through its profiling names (PMPI_), as MPI tools do.
//
//   QUELVARIC_PROBE_HOLD_WORKERS=<folder>  every worker, once MPI is up,
//       writes its process id to <folder>/<rank> and stops itself (SIGSTOP)
//       until the test lets it go on (SIGCONT). Rank 0 runs its own tests
//       and then waits for the first worker's results.
//   QUELVARIC_PROBE_HANG_FINALIZE=1  MPI_Finalize never returns, as it does
//       not in some MPI libraries over TCP.
//   QUELVARIC_PROBE_CLOCK_WAITS_FOR=<file>  rank 0's first clock reading
//       waits until <file> exists (a minute at most): by then rank 0 has
//       printed its banner and first headings, and prints the rest after.
//       With QUELVARIC_PROBE_CLOCK_WAITS_ON=<rank>,<rank>..., the first
//       reading of each rank listed waits instead, until <file>.<rank>
//       exists.
//   QUELVARIC_PROBE_THREAD_LEVEL=single|funneled  the thread level MPI
//       gave is said to be that one, as a library that gives no more would.
#include <mpi.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int MPI_Init_thread(int* argc, char*** argv, int required, int* provided) {
  const int result = PMPI_Init_thread(argc, argv, required, provided);
  if (const char* level = std::getenv("QUELVARIC_PROBE_THREAD_LEVEL")) {
    *provided = std::string(level) == "single" ? MPI_THREAD_SINGLE : MPI_THREAD_FUNNELED;
  }
  const char* hold = std::getenv("QUELVARIC_PROBE_HOLD_WORKERS");
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (hold == nullptr || rank == 0) return result;
  // Written whole under another name first, so that a reader never sees
  // part of it.
  const std::string name = std::string(hold) + "/" + std::to_string(rank);
  if (FILE* file = std::fopen((name + ".tmp").c_str(), "w")) {
    std::fprintf(file, "%d\n", static_cast<int>(getpid()));
    std::fclose(file);
    std::rename((name + ".tmp").c_str(), name.c_str());
  }
  raise(SIGSTOP);
  return result;
}

extern "C" double MPI_Wtime() {
  static bool waited = false;
  const char* file = std::getenv("QUELVARIC_PROBE_CLOCK_WAITS_FOR");
  if (file != nullptr && !waited) {
    waited = true;
    int rank = 0;
    PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
    const char* on = std::getenv("QUELVARIC_PROBE_CLOCK_WAITS_ON");
    const std::string ranks = on == nullptr ? "0" : "," + std::string(on) + ",";
    const std::string waitFor =
        on == nullptr ? std::string(file) : std::string(file) + "." + std::to_string(rank);
    const bool waits = on == nullptr
                           ? rank == 0
                           : ranks.find("," + std::to_string(rank) + ",") != std::string::npos;
    for (int tick = 0; waits && tick < 6000 && access(waitFor.c_str(), F_OK) != 0; ++tick) {
      usleep(10000);
    }
  }
  return PMPI_Wtime();
}

extern "C" int MPI_Finalize() {
  if (std::getenv("QUELVARIC_PROBE_HANG_FINALIZE") != nullptr) {
    for (;;) pause();
  }
  return PMPI_Finalize();
}
