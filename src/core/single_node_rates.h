#pragma once

namespace quelvaric {

// The coordinator's own rates, which the cluster summaries divide by.
struct SingleNodeRates {
  double handlingLower = 0.0;   // files per second
  double handlingHigher = 0.0;  // files per second
  double lowWrite = 0.0;        // characters per second
  double lowRead = 0.0;         // characters per second
  double highRead = 0.0;        // bytes per second
  double highWrite = 0.0;       // bytes per second
};

}  // namespace quelvaric
