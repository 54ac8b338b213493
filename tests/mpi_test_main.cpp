// Test main for binaries that call into the library: its clock is MPI's, so
// MPI is started around the tests. Under mpiexec the workers print only
// their failures.
#include <gtest/gtest.h>
#include <mpi.h>

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) {
    // Workers report only their failures, so the log stays readable.
    GTEST_FLAG_SET(brief, true);
  }
  const int result = RUN_ALL_TESTS();
  MPI_Finalize();
  return result;
}
