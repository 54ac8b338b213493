#pragma once

#include <cstdint>
#include <ostream>

#include "clock/wall_clock.h"
#include "core/measurement.h"
#include "passes/file_work.h"
#include "progress/progress.h"

namespace quelvaric {

// The two clock readings of a measurement.
struct TimedStretch {
  double start;
  double end;
  double elapsed() const { return end - start; }
};

// Which measurement a stretch makes, on which file, and how much it is to
// do in all (files, characters or bytes), for its progress lines.
struct MeasurementOutline {
  Measurement measurement;
  const char* file;
  std::int64_t total;
};

// Every measurement has this one shape. Before the clock, the name it
// opens is cleared of links, FIFOs, devices and hard links, and the
// progress thread learns what begins (a share that does not answer the
// look at the name is a stall between measurements, outside the figures);
// then the clock, the named work, the clock again. Nothing else lies between the two readings: no
// printing, no allocation or system call that the work does not name; the work's only addition is
// the count it stores in progress.done(). The work is a lambda the compiler inlines, so handing it
// over costs no call.
template <typename Work>
inline TimedStretch measure(Progress& progress, std::ostream& warnings,
                            const MeasurementOutline& outline, Work&& work) {
  clearNameForMeasurement(warnings, outline.file);
  progress.beginMeasurement(outline.measurement, outline.file, outline.total);
  TimedStretch stretch;
  stretch.start = wallSeconds();
  work();
  stretch.end = wallSeconds();
  progress.endMeasurement(stretch.elapsed());
  return stretch;
}

}  // namespace quelvaric
