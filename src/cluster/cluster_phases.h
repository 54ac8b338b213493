#pragma once

#include "cluster/coordinator_site.h"
#include "cluster/worker_phase.h"
#include "core/single_node_rates.h"
#include "report/report_channels.h"

namespace quelvaric {

// A worker's phases in run order, each ending with its result sent to
// rank 0; or those of one section.
void runWorkerPhases(const WorkerSite& site);
void runWorkerSection(const WorkerSite& site, const MeasurementSection& section);

// The coordinator's report of one section of cluster phases, after the
// "Multi-Thread Enabled:" line where a new kind of measurement begins.
void reportClusterSection(const CoordinatorSite& site, const MeasurementSection& section);

}  // namespace quelvaric
