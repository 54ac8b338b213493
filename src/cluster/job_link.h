#pragma once

#include <memory>

#include "core/run_context.h"
#include "progress/progress.h"

namespace quelvaric {

// The progress threads' link over MPI: each status a message of bytes from
// a worker to rank 0 with a tag of its own, so that no receive of the run
// ever takes one, sent and taken without waiting. The MPI library must give
// the thread level MPI_THREAD_MULTIPLE: the progress threads call MPI while
// the main threads do.
std::unique_ptr<JobLink> makeJobLink(const RunContext& context);

}  // namespace quelvaric
