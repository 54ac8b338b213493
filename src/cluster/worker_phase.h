#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>

#include "cluster/phase_report.h"
#include "core/measurement.h"
#include "core/run_context.h"
#include "core/workload.h"
#include "passes/timed_stretch.h"
#include "progress/progress.h"
#include "tables/rank_tables.h"

namespace quelvaric {

// What a worker's phases work with: its place in the job, the counts, its
// slots of the tables, and where the passes print and warn.
struct WorkerSite {
  const RunContext& context;
  const Workload& workload;
  RankTables& tables;
  std::ostream& console;
  std::ostream& warnings;
  Progress& progress;
  ResultSends& sends;

  int rank() const { return context.rank; }
};

// The frame of every worker phase: the phase's file work between the two
// clock readings (measure, which first clears the outline's file), then the times
// and what the work moved (moved(), read after the stretch) in the rank's
// slot, the phase's failure warnings (warn(stream, phase name)), and the
// result sent to rank 0. The work is inlined into the stretch: nothing of
// the frame lies between the readings.
template <typename Work, typename Moved, typename Warn>
void runWorkerPhase(const WorkerSite& site, const MeasurementOutline& outline, Work&& work,
                    Moved&& moved, Warn&& warn) {
  const Measurement phase = outline.measurement;
  const TimedStretch stretch = measure(site.progress, site.warnings, outline, work);
  recordPhaseTimes(site.tables.times(phase), site.rank(), stretch.start, stretch.end, moved());
  std::ostringstream failed;
  warn(failed, traitsOf(phase).workerPhaseName);
  site.sends.send(site.context, site.tables, phase, failed.str(), site.progress.takeStalls(),
                  site.warnings);
}

}  // namespace quelvaric
