#pragma once

#include "cluster/coordinator_site.h"
#include "core/measurement.h"

namespace quelvaric {

// Coordinator side of a section of character or block phases: its heading,
// one block per worker for each phase in run order, then the totals and
// improvements with the writing phase first, and the averages per worker.
void reportThroughputSection(const CoordinatorSite& site, const MeasurementSection& section);

}  // namespace quelvaric
