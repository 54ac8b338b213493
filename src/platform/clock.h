#pragma once

namespace quelvaric {

// Wall-clock seconds from the MPI library's timer (MPI_Wtime): the clock of
// every measurement. MPI must be initialised.
double wallSeconds();

}  // namespace quelvaric
