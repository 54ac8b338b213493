#include "single/single_node.h"

#include "format/results_format.h"
#include "report/report_channels.h"

namespace quelvaric {

void printThroughputFigures(std::ostream& channel, const char* elapsedUnit, double elapsed,
                            double rate) {
  valueLine(channel, "The system spent: ", elapsed, elapsedUnit);
  valueLine(channel, "It was: ", inMillions(rate), " Millions Accesses/sec.");
  valueLine(channel, "Conventionally, it was: ", inMegabytes(rate), " MB/sec.");
}

}  // namespace quelvaric
