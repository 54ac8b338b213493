#pragma once

namespace quelvaric {

// Wall-clock seconds from the MPI library's timer (MPI_Wtime): the clock of
// every measurement, so that the figures of all ranks are read on the clock
// the job shares. MPI must be initialised.
double wallSeconds();

}  // namespace quelvaric
