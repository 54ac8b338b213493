#pragma once

#include "core/workload.h"
#include "report/report_channels.h"
#include "single/single_node.h"

namespace quelvaric {

// Writes the single-node data file one flushed character at a time, then
// reads it back one character at a time; stores rates.characterWrite and
// rates.characterRead. Leaves streams.singleCharacterOut open on the data file.
void characterTest(const ReportChannels& channels, const Workload& workload,
                   SingleNodeStreams& streams, SingleNodeRates& rates);

// The test's two passes, each with its lines; characterTest prints the
// heading and runs them one after the other.
void characterWritePass(const ReportChannels& channels, const Workload& workload,
                        FileWriteStream& out, SingleNodeRates& rates);
void characterReadPass(const ReportChannels& channels, const Workload& workload,
                       SingleNodeStreams& streams, SingleNodeRates& rates);

}  // namespace quelvaric
