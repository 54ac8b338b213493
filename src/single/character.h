#pragma once

#include "single/single_node.h"

namespace quelvaric {

// Writes the single-node data file one flushed character at a time: a full
// pass and then characterSecondCount characters. The write stream stays
// open: every character already reached the file through its flush, and
// the block passes read the file while it is open.
void characterWritePass(SingleNodeSuite& suite);

// Reads the data file back one character at a time, as it was written.
void characterReadPass(SingleNodeSuite& suite);

}  // namespace quelvaric
