#pragma once

#include <array>

#include "core/measurement.h"

namespace quelvaric {

// The coordinator's own rates, which the cluster summaries divide by: per
// second, what each measurement counts (files, characters or bytes).
class SingleNodeRates {
 public:
  double& operator[](Measurement measurement) { return rates_[index(measurement)]; }
  double operator[](Measurement measurement) const { return rates_[index(measurement)]; }

 private:
  std::array<double, kMeasurementCount> rates_{};
};

}  // namespace quelvaric
