#include "single/single_node.h"

#include "format/results_format.h"
#include "report/report_channels.h"

namespace quelvaric {

void printThroughputFigures(std::ostream& channel, const char* elapsedUnit, double elapsed,
                            double rate) {
  valueLine(channel, kSpentLabel, elapsed, elapsedUnit);
  valueLine(channel, kAccessesLabel, inMillions(rate), kMillionsUnit);
  valueLine(channel, kMegabytesLabel, inMegabytes(rate), kMegabytesUnit);
}

}  // namespace quelvaric
