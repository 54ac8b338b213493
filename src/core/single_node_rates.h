#pragma once

namespace quelvaric {

// The coordinator's own rates, which the cluster summaries divide by.
struct SingleNodeRates {
  double streamHandling = 0.0;      // files per second
  double descriptorHandling = 0.0;  // files per second
  double characterWrite = 0.0;      // characters per second
  double characterRead = 0.0;       // characters per second
  double blockRead = 0.0;           // bytes per second
  double blockWrite = 0.0;          // bytes per second
};

}  // namespace quelvaric
