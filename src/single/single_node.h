#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "core/measurement.h"
#include "core/single_node_rates.h"
#include "core/workload.h"
#include "format/results_format.h"
#include "platform/file_stream.h"
#include "progress/progress.h"
#include "report/report_channels.h"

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

// What the coordinator's own measurements work with and fill in. The block
// read pass leaves the block and its length for the write pass; the run
// driver releases the block.
struct SingleNodeSuite {
  const ReportChannels& channels;
  const Workload& workload;
  SingleNodeStreams& streams;
  SingleNodeRates& rates;
  std::unique_ptr<char[]>& blockBuffer;
  Progress& progress;
  std::int64_t blockSize = 0;
};

// Every single-node measurement in run order, each section under its
// heading. Leaves no stream of the suite open.
void runSingleNodeTests(SingleNodeSuite& suite);

// One section: its heading on both channels, its measurements, and the
// blank lines that end it.
void runSingleNodeSection(SingleNodeSuite& suite, const MeasurementSection& section);

// Stores the rate of a character or block pass that moved count units in
// elapsed seconds, and prints its three figure lines on both channels.
void reportThroughputPass(SingleNodeSuite& suite, Measurement measurement, double elapsed,
                          std::int64_t count);

}  // namespace quelvaric
