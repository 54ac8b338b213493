#pragma once

#include "cluster/worker_phase.h"

namespace quelvaric {

// Worker side of the character phases: the worker's data file written and
// read back one character at a time, a full pass and then
// n = characterCount / (rank + 1) characters from offset n. The write
// stream stays open until the process ends; the block phases read the file
// while it is open.
void workerCharacterWrite(const WorkerSite& site);
void workerCharacterRead(const WorkerSite& site);

}  // namespace quelvaric
