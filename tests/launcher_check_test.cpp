// What the launcher's environment says about the job, against what MPI sees.
#include "run/launcher_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace quelvaric {
namespace {

// The eight launcher variables, a size and a rank from each of four process managers. Every case
// clears all eight first, so a variable inherited by the test process cannot leak into a case that
// does not set it.
const char* const kVariables[] = {
    "PMI_SIZE", "OMPI_COMM_WORLD_SIZE", "PMIX_SIZE", "SLURM_STEP_NUM_TASKS",
    "PMI_RANK", "OMPI_COMM_WORLD_RANK", "PMIX_RANK", "SLURM_PROCID"};

// Sets exactly the given launcher variables for the life of the object.
class LauncherEnvironment {
 public:
  explicit LauncherEnvironment(const std::map<std::string, std::string>& values) {
    // A variable absent before is not saved, so the destructor leaves it absent.
    for (const char* name : kVariables) {
      if (const char* old = std::getenv(name)) saved_[name] = old;
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  // Unsets all eight, including ones the case set, then puts back only the saved values, leaving
  // the environment as it was before construction.
  ~LauncherEnvironment() {
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

// The "mpiexec inside a step" case shows PMI's values taking precedence over Slurm's when both are
// set. The last case shows that a PMI_SIZE that is not a number gives 0 tasks rather than falling
// back to the Slurm size of 5.
TEST(LauncherCheck, CountsTheTasksOfTheProcessManagerThatStartedTheProcess) {
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    int tasks;
    bool first;
  } cases[] = {
      {"no launcher", {}, 0, true},
      {"hydra", {{"PMI_SIZE", "4"}, {"PMI_RANK", "0"}}, 4, true},
      {"Open MPI", {{"OMPI_COMM_WORLD_SIZE", "3"}, {"OMPI_COMM_WORLD_RANK", "2"}}, 3, false},
      {"srun without a matching plugin",
       {{"SLURM_STEP_NUM_TASKS", "2"}, {"SLURM_PROCID", "1"}},
       2,
       false},
      // mpiexec inside a Slurm step hands its processes the step size of its
      // own helpers; its own size counts.
      {"mpiexec -n 1 inside a step of 2",
       {{"SLURM_STEP_NUM_TASKS", "2"}, {"SLURM_PROCID", "0"}, {"PMI_SIZE", "1"}, {"PMI_RANK", "0"}},
       1,
       true},
      {"a size that is no number", {{"PMI_SIZE", "many"}, {"SLURM_STEP_NUM_TASKS", "5"}}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so each case's variables are gone before the next case sets its own.
    const LauncherEnvironment environment(c.environment);
    EXPECT_EQ(launcherTaskCount(), c.tasks);
    EXPECT_EQ(isFirstLauncherTask(), c.first);
  }
}

// The first argument is the world size MPI sees and the second the launcher's task count. A count
// of 0, meaning no launcher, is never refused, and neither is a world that matches the count.
TEST(LauncherCheck, RefusesOnlyAWorldOfOneUnderALauncherOfSeveralTasks) {
  EXPECT_EQ(launcherMismatchProblem(3, 3, "MPICH Version: 4.0.2"), "");
  EXPECT_EQ(launcherMismatchProblem(1, 0, "MPICH Version: 4.0.2"), "");
  EXPECT_EQ(launcherMismatchProblem(1, 1, "MPICH Version: 4.0.2"), "");
  const std::string problem = launcherMismatchProblem(1, 2, "Open MPI v4.1.4");
  // rfind from position 0 returns 0 only when the message starts with the text.
  EXPECT_EQ(problem.rfind("quelvaric: the launcher started 2 processes, but the MPI library sees "
                          "a job of 1 in each",
                          0),
            0u)
      << problem;
  EXPECT_NE(problem.find("(Open MPI v4.1.4)"), std::string::npos);
  EXPECT_NE(problem.find("--mpi=pmix."), std::string::npos);
}

}  // namespace
}  // namespace quelvaric
