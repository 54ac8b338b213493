#pragma once

#include <ostream>

#include "run/file_stream.h"

namespace quelvaric {

constexpr char kSingleDataFile[] = "data64-windows-single.tmp";
constexpr char kSingleCopyFile[] = "data64-windows-single";

// Headings that the single-node tests and the cluster phases share.
constexpr char kLowerHandlingHeading[] = "Power of Handling Files -- Lower";
constexpr char kHigherHandlingHeading[] = "Power of Handling Files -- Higher";
constexpr char kLowSpeedsHeading[] = "Low writing and reading speeds:";
constexpr char kHighSpeedsHeading[] = "High writing and reading speeds:";

// The coordinator's own rates, which the cluster summaries divide by.
struct SingleNodeRates {
  double handlingLower = 0.0;   // files per second
  double handlingHigher = 0.0;  // files per second
  double lowWrite = 0.0;        // characters per second
  double lowRead = 0.0;         // characters per second
  double highRead = 0.0;        // bytes per second
  double highWrite = 0.0;       // bytes per second
};

// The stream objects of the single-node suite. They exist before the first
// measurement starts, so that no timed stretch constructs a stream.
struct SingleNodeStreams {
  FileWriteStream singleHandlingOut;
  FileReadStream singleHandlingIn;
  FileWriteStream singleLowOut;
  FileReadStream singleLowIn;
  FileReadStream singleHighIn;
  FileWriteStream singleHighOut;
};

// The three figure lines of a character or block pass on one channel.
void printThroughputFigures(std::ostream& channel, const char* elapsedUnit, double elapsed,
                            double rate);

}  // namespace quelvaric
