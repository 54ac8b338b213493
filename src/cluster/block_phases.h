#pragma once

#include "cluster/worker_phase.h"

namespace quelvaric {

// Worker side of the block phases: the worker's data file read into one
// block of its length, then the block written to the worker's copy file,
// each as a whole request and then m = length / (rank + 1) bytes from
// offset m. The streams and the block stay as they are until the process
// ends.
void workerBlockRead(const WorkerSite& site);
void workerBlockWrite(const WorkerSite& site);

}  // namespace quelvaric
