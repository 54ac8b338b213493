/*
 * Passes MPI_Wtime straight through; its zero point is the library's, so only differences between
 * readings carry meaning.
 */
#include "clock/wall_clock.h"

#include <mpi.h>

namespace quelvaric {

double wallSeconds() {
  return MPI_Wtime();
}

}  // namespace quelvaric
