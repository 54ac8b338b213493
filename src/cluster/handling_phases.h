#pragma once

#include "cluster/coordinator_site.h"
#include "cluster/worker_phase.h"

namespace quelvaric {

// Worker side: the file-handling iterations of each phase on the worker's
// own data file, through streams or through descriptors.
void workerStreamHandling(const WorkerSite& site);
void workerDescriptorHandling(const WorkerSite& site);

// Coordinator side of one file-handling phase: its heading, one block per
// worker, the total, the improvement over the single-node rate and the
// average per worker.
void reportHandlingPhase(const CoordinatorSite& site, const MeasurementTraits& phase);

}  // namespace quelvaric
