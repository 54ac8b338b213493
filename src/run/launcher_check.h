#pragma once

#include <string>

namespace quelvaric {

// The number of tasks the launcher says it started, from its environment,
// or 0 when it says nothing. The variables of the process manager that
// started this very process (PMI_SIZE, OMPI_COMM_WORLD_SIZE, PMIX_SIZE) come
// first; srun's step size only counts when none of them is set, since an
// mpiexec started inside a Slurm step hands its processes the step size of
// its own helpers.
int launcherTaskCount();

// Whether the launcher's environment calls this process task 0, or names no
// task at all: the process that prints a refusal meant for the whole job.
bool isFirstLauncherTask();

// The message that refuses a run whose launcher started several tasks while
// the MPI library sees a job of one: a launcher not wired to the program's
// MPI starts independent one-process jobs that would trample each other's
// files. Empty when there is nothing to refuse.
std::string launcherMismatchProblem(int worldSize, int launcherTasks,
                                    const std::string& libraryVersion);

}  // namespace quelvaric
