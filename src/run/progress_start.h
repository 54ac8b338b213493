#pragma once

#include <memory>
#include <streambuf>

#include "core/run_context.h"
#include "progress/console_watch.h"
#include "progress/progress.h"

namespace quelvaric {

// The MPI thread level the progress settings of this process's environment
// ask for: rank 0's line for the whole job needs progress threads that call
// MPI while the main threads do; each process's own lines need only a
// thread that never calls MPI.
int threadLevelWanted();

// Starts what says on standard error where this process is, as rank 0's
// progress settings ask (it warns about them) and the thread level every
// process was given allows (rank 0 says when it does not): every process
// its own lines, or rank 0 a line for the whole job. Standard error is
// written by a thread of its own from here on where threads are allowed.
// Every process of the job calls it at the same point: it agrees with the
// others.
std::unique_ptr<Progress> startProgress(const RunContext& context, int providedThreadLevel);

// Standard output is watched by progress while this lives, so that a
// console that does not take a line is named as such.
class WatchedStandardOutput {
 public:
  explicit WatchedStandardOutput(Progress& progress);
  ~WatchedStandardOutput();
  WatchedStandardOutput(const WatchedStandardOutput&) = delete;
  WatchedStandardOutput& operator=(const WatchedStandardOutput&) = delete;

 private:
  std::unique_ptr<WatchedConsole> console_;
  std::streambuf* before_ = nullptr;
};

}  // namespace quelvaric
