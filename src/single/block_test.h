#pragma once

#include <memory>

#include "report/report_channels.h"
#include "single/single_node.h"

namespace quelvaric {

// Reads the single-node data file into one block of its length with whole
// requests, then writes the block to the single-node copy file; stores
// rates.blockRead and rates.blockWrite. The block is left in blockBuffer for
// the run driver to release. Closes every stream of the suite at its end.
void blockTest(const ReportChannels& channels, SingleNodeStreams& streams, SingleNodeRates& rates,
               std::unique_ptr<char[]>& blockBuffer);

}  // namespace quelvaric
