/*
 * Dispatches phases by measurement. A worker walks measurementSections() in order and runs the
 * worker function of each member. The coordinator reports one section at a time: a throughput
 * section as a whole, a handling section phase by phase.
 */
#include "cluster/cluster_phases.h"

#include "cluster/block_phases.h"
#include "cluster/character_phases.h"
#include "cluster/handling_phases.h"
#include "cluster/throughput_report.h"
#include "format/results_format.h"

namespace quelvaric {
namespace {

// A measurement value outside these six cases runs nothing.
void runWorkerPhase(const WorkerSite& site, Measurement phase) {
  switch (phase) {
    case Measurement::StreamHandling:
      return workerStreamHandling(site);
    case Measurement::DescriptorHandling:
      return workerDescriptorHandling(site);
    case Measurement::CharacterWrite:
      return workerCharacterWrite(site);
    case Measurement::CharacterRead:
      return workerCharacterRead(site);
    case Measurement::BlockRead:
      return workerBlockRead(site);
    case Measurement::BlockWrite:
      return workerBlockWrite(site);
  }
}

}  // namespace

void runWorkerSection(const WorkerSite& site, const MeasurementSection& section) {
  for (const MeasurementTraits* phase : section.members) {
    runWorkerPhase(site, phase->measurement);
  }
}

void runWorkerPhases(const WorkerSite& site) {
  for (const MeasurementSection& section : measurementSections()) runWorkerSection(site, section);
}

void reportClusterSection(const CoordinatorSite& site, const MeasurementSection& section) {
  if (section.opensKind) echoLine(site.channels, kMultiThreadLine);
  // Throughput sections are reported together, so the first member decides how the whole section
  // is reported.
  if (section.first().isThroughput()) {
    reportThroughputSection(site, section);
    return;
  }
  for (const MeasurementTraits* phase : section.members) reportHandlingPhase(site, *phase);
}

}  // namespace quelvaric
