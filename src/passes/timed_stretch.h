#pragma once

#include <ostream>

#include "clock/wall_clock.h"
#include "passes/file_work.h"

namespace quelvaric {

// The two clock readings of a measurement.
struct TimedStretch {
  double start;
  double end;
  double elapsed() const { return end - start; }
};

// Every measurement has this one shape. Before the clock, the name it opens
// is cleared of links, FIFOs, devices and hard links; then the clock, the
// named work, the clock again. Nothing else lies between the two readings:
// no printing, no allocation or system call that the work does not name.
// The work is a lambda the compiler inlines, so handing it over costs no
// call.
template <typename Work>
inline TimedStretch measure(std::ostream& warnings, const char* name, Work&& work) {
  clearNameForMeasurement(warnings, name);
  TimedStretch stretch;
  stretch.start = wallSeconds();
  work();
  stretch.end = wallSeconds();
  return stretch;
}

}  // namespace quelvaric
