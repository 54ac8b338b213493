#pragma once

namespace quelvaric {

// The tags of the job's messages on MPI_COMM_WORLD, one for each kind, so
// that a receive of one kind never takes a message of another.
constexpr int kResultTag = 0;    // a worker's result of a phase (phase_report)
constexpr int kFolderTag = 1;    // the check of the workers' folders (folder_check)
constexpr int kProgressTag = 2;  // a worker's progress status (job_link)
constexpr int kContextTag = 3;   // a worker's facts for the context file (context_exchange)

}  // namespace quelvaric
