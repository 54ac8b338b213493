#pragma once

#include "single/single_node.h"

namespace quelvaric {

// Files per second created, reopened, closed and deleted through file
// streams.
void streamHandlingTest(SingleNodeSuite& suite);

// Files per second created, closed and deleted through descriptor-level
// calls.
void descriptorHandlingTest(SingleNodeSuite& suite);

}  // namespace quelvaric
