#pragma once

#include <ostream>

#include "core/single_node_rates.h"
#include "format/results_format.h"
#include "platform/file_stream.h"

namespace quelvaric {

constexpr char kSingleDataFile[] = "data64-windows-single.tmp";
constexpr char kSingleCopyFile[] = "data64-windows-single";

// The stream objects of the single-node suite. They exist before the first
// measurement starts, so that no timed stretch constructs a stream.
struct SingleNodeStreams {
  FileWriteStream singleHandlingOut;
  FileReadStream singleHandlingIn;
  FileWriteStream singleCharacterOut;
  FileReadStream singleCharacterIn;
  FileReadStream singleBlockIn;
  FileWriteStream singleBlockOut;
};

// The three figure lines of a character or block pass on one channel.
void printThroughputFigures(std::ostream& channel, const char* elapsedUnit, double elapsed,
                            double rate);

}  // namespace quelvaric
