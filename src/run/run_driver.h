#pragma once

#include <string>

#include "core/workload.h"

namespace quelvaric {

// One process's whole run: MPI start-up, the coordinator's or the worker's
// measurements, the closing sequence and MPI shut-down. Returns the exit
// status: 0 for every completed run, and for --help and --version; 1 when
// the job is larger than the per-rank tables allow or the launcher is not
// wired to the program's MPI; 2 for any other argument; 3 when the run
// completed but its results file could not be written whole.
constexpr int kResultsFileStatus = 3;

int runQuelvaric(int argc, char** argv, const Workload& workload);

// The message that refuses a job of worldSize processes, or an empty text
// when the job fits.
std::string worldSizeProblem(int worldSize);

}  // namespace quelvaric
