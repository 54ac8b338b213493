#pragma once

#include <mpi.h>

#include <string>
#include <vector>

#include "core/run_context.h"
#include "platform/platform.h"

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
//
// A marker left by a run that was interrupted stays in the folder; later
// runs neither read nor remove it, since it may be a running job's.
class FolderCheck {
 public:
  // Coordinator, at start: creates the marker and sends its name to every
  // worker without waiting for them. When the marker cannot be created the
  // workers get an empty name, nobody is checked, and problems() says why.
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
  // the marker and completes the sends. Names nobody when the coordinator
  // itself no longer sees its marker: the answers then tell nothing.
  std::vector<ForeignFolder> finish(const RunContext& context);

  // What kept the check from being made, or the marker from being removed,
  // one text each for a warning.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::string markerName_;
  std::vector<MPI_Request> sends_;
  std::vector<std::string> problems_;
};

// A warning text when the coordinator's working folder (atStart, its
// identity when workingDirectory was taken) was deleted during the run, or
// is no longer where its path leads (moved, or replaced by another folder or
// a link); empty while it is where it was.
std::string workingFolderChange(const std::string& workingDirectory,
                                const platform::FileIdentity& atStart);

// "Thread:2 @node02 worked in /root, not in the coordinator's working folder
// /srv/share: its figures are not of that folder's storage.", or, where
// both folders have the same path, a text that says the worker's is another
// folder all the same.
std::string foreignFolderText(const std::string& workerPrefix, const std::string& workerFolder,
                              const std::string& coordinatorFolder);

}  // namespace quelvaric
