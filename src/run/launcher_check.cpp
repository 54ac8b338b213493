/*
 * Reads the launcher's environment to count the tasks it started and to tell whether this process
 * is task 0. It also builds the message that refuses a job whose launcher started many tasks while
 * MPI sees one process in each.
 */
#include "run/launcher_check.h"

#include <cstdlib>

namespace quelvaric {
namespace {

// A positive count from the environment variable, or 0.
int countFrom(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  // Accepts only a whole decimal number from 1 to 2^30: "16" gives 16, while "8x", "0", "-3" or an
  // empty value give 0.
  if (end == text || *end != '\0' || count <= 0 || count > 1 << 30) return 0;
  return static_cast<int>(count);
}

const char* const kProcessManagerSizes[] = {"PMI_SIZE", "OMPI_COMM_WORLD_SIZE", "PMIX_SIZE"};
const char* const kProcessManagerRanks[] = {"PMI_RANK", "OMPI_COMM_WORLD_RANK", "PMIX_RANK",
                                            "SLURM_PROCID"};

}  // namespace

int launcherTaskCount() {
  for (const char* variable : kProcessManagerSizes) {
    // The first variable that is set decides, even when its value is not a valid count: that gives
    // 0 with no fall back to later variables.
    if (std::getenv(variable) != nullptr) return countFrom(variable);
  }
  return countFrom("SLURM_STEP_NUM_TASKS");
}

bool isFirstLauncherTask() {
  for (const char* variable : kProcessManagerRanks) {
    const char* text = std::getenv(variable);
    // The value must be exactly "0", so "00" or " 0" does not count as task 0.
    if (text != nullptr) return std::string(text) == "0";
  }
  // With no task named, this process prints, so a plain start without a launcher still shows the
  // refusal.
  return true;
}

std::string launcherMismatchProblem(int worldSize, int launcherTasks,
                                    const std::string& libraryVersion) {
  // Refuses only a world of exactly 1 under a launcher that reports more than one task; an unknown
  // count (0) refuses nothing.
  if (worldSize != 1 || launcherTasks <= 1) return {};
  const bool openMpi = libraryVersion.find("Open MPI") != std::string::npos;
  return "quelvaric: the launcher started " + std::to_string(launcherTasks) +
         " processes, but the MPI library sees a job of 1 in each: the launcher is not wired to "
         "the MPI this program was built with (" +
         libraryVersion + "). Start it with that MPI's mpiexec, or under srun with " +
         (openMpi ? "--mpi=pmix" : "--mpi=pmi2 (MPICH) or --mpi=pmix (Open MPI)") + ".";
}

}  // namespace quelvaric
