// Prints the dictionary entries that the measurement table defines (the
// sections' headings and the names warnings give each measurement), so
// that the fuzzer's dictionary follows the table; fuzz/results.dict holds
// the other fixed texts.
#include <cstdio>

#include "core/measurement.h"

int main() {
  using quelvaric::kMeasurementTable;
  using quelvaric::MeasurementSection;
  std::printf("# From the measurement table.\n");
  for (const MeasurementSection& section : quelvaric::measurementSections()) {
    std::printf("\"%s\"\n", section.first().resultsHeading);
  }
  for (const auto& traits : kMeasurementTable) {
    std::printf("\"%s: \"\n\"%s: \"\n", traits.workerPhaseName, traits.singleNodeName);
  }
  return 0;
}
