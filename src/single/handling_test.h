#pragma once

#include "core/workload.h"
#include "report/report_channels.h"
#include "single/single_node.h"

namespace quelvaric {

// Files per second created, reopened, closed and deleted through file
// streams; stored as rates.streamHandling.
void streamHandlingTest(const ReportChannels& channels, const Workload& workload,
                        SingleNodeStreams& streams, SingleNodeRates& rates);

// Files per second created, closed and deleted through descriptor-level
// calls; stored as rates.descriptorHandling.
void descriptorHandlingTest(const ReportChannels& channels, const Workload& workload,
                            SingleNodeRates& rates);

}  // namespace quelvaric
