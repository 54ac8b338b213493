#pragma once

#include <string>

#include "core/workload.h"

namespace quelvaric {

// One process's whole run: MPI start-up, the coordinator's or the worker's
// measurements, the closing sequence and MPI shut-down. Returns the exit
// status: 0 for a completed run whose measurements all went well, and for
// --help and --version; 1 when
// the job is larger than the per-rank tables allow, the launcher is not
// wired to the program's MPI or no results file name is free; 2 for any
// other argument; 3 when the run completed but its results file could not
// be written whole or is no longer where the closing line would say; 4 when
// the run and its results file are complete but standard output could not
// be written to the end (its reader went away); 5 when a measurement
// failed (kMeasurementFailedStatus).
constexpr int kRefusedStatus = 1;
constexpr int kResultsFileStatus = 3;
constexpr int kConsoleLostStatus = 4;
// The run and its results file are complete, but a measurement of rank 0 or
// of a worker failed (its warning says which): its figures do not describe
// completed file operations.
constexpr int kMeasurementFailedStatus = 5;

int runQuelvaric(int argc, char** argv, const Workload& workload);

// The message that refuses a job of worldSize processes, or an empty text
// when the job fits.
std::string worldSizeProblem(int worldSize);

}  // namespace quelvaric
