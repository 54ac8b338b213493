#pragma once

#include <array>

namespace quelvaric {

// The six measurements, in the order a run makes them: on the single node,
// then again as the workers' cluster phases. The program and the report
// tool both count and index by them.
enum class Measurement {
  StreamHandling,      // files created, reopened, closed and deleted through streams
  DescriptorHandling,  // files created, closed and deleted through descriptors
  CharacterWrite,      // one character per write
  CharacterRead,       // one character per read
  BlockRead,           // the data file in one read, then a part of it
  BlockWrite           // the block back in one write, then a part of it
};
constexpr int kMeasurementCount = 6;
constexpr std::array<Measurement, kMeasurementCount> kMeasurements = {
    Measurement::StreamHandling, Measurement::DescriptorHandling, Measurement::CharacterWrite,
    Measurement::CharacterRead,  Measurement::BlockRead,          Measurement::BlockWrite};

constexpr int index(Measurement measurement) {
  return static_cast<int>(measurement);
}

}  // namespace quelvaric
