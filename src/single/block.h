#pragma once

#include "single/single_node.h"

namespace quelvaric {

// Reads the single-node data file into one block of its length with whole
// requests, a full pass and then half of it; leaves the block and its
// length in the suite. A file that cannot be opened has no length: nothing
// is allocated or moved.
void blockReadPass(SingleNodeSuite& suite);

// Writes the block to the single-node copy file, whole and then half of
// it. Closes every stream of the suite at its end.
void blockWritePass(SingleNodeSuite& suite);

}  // namespace quelvaric
