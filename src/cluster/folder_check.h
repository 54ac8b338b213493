#pragma once

#include <mpi.h>

#include <string>
#include <vector>

#include "core/run_context.h"

namespace quelvaric {

// Whether every worker works in the coordinator's folder. A worker whose
// folder is missing on its host may be started elsewhere (Open MPI falls
// back to the home folder), and a share not mounted on a host is a local
// folder at the same path: its figures would pass for the shared storage's.
//
// The coordinator leaves a marker file of this run in its working folder at
// start and sends its name to every worker. Each worker, after its last
// phase, answers whether that file is in its own working folder, and which
// folder that is. Nothing of this happens inside a measurement.
class FolderCheck {
 public:
  // Coordinator, at start: creates the marker and sends its name to every
  // worker without waiting for them. When the marker cannot be created the
  // workers get an empty name and nobody is checked.
  void start(const RunContext& context);

  // Worker, after its last phase. Returns once the coordinator has taken the
  // answer, and with it every message this worker sent before.
  static void answer(const std::string& workingDirectory);

  // A worker that did not see the marker.
  struct ForeignFolder {
    int rank;
    std::string folder;
  };

  // Coordinator, after the last phase: takes every worker's answer, removes
  // the marker and completes the sends.
  std::vector<ForeignFolder> finish(const RunContext& context);

 private:
  std::string markerName_;
  std::vector<MPI_Request> sends_;
};

// "Thread:2 @node02 worked in /root, not in the coordinator's working folder
// /srv/share: its figures are not of that folder's storage.", or, where
// both folders have the same path, a text that says the worker's is another
// folder all the same.
std::string foreignFolderText(const std::string& workerPrefix, const std::string& workerFolder,
                              const std::string& coordinatorFolder);

}  // namespace quelvaric
