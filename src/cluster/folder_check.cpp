/*
 * Carries out the marker test. start creates a randomly named file in the coordinator's folder and
 * posts nonblocking sends of its name. Each worker's answer receives the name, tests for the file,
 * and sends back a flag and its folder path. finish takes both from every worker in rank order,
 * waits on the sends and removes the marker. start and finish share markerName_ and sends_, so
 * finish must follow start on the same object.
 */
#include "cluster/folder_check.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "cluster/message_tags.h"
#include "format/terminal_text.h"
#include "platform/platform.h"

namespace quelvaric {
namespace {

constexpr int kCoordinator = 0;
// Apart from the phase reports' tag 0, so that no answer can be taken for a
// report.
constexpr int kNameCapacity = 128;
constexpr int kFolderCapacity = 4096;

std::string newMarkerName() {
  std::random_device entropy;
  // Random-device entropy and the clock's count each go into the name as eight hex digits.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char name[kNameCapacity];
  std::snprintf(name, sizeof name, "quelvaric-folder-mark-%08x%08x.tmp", entropy(),
                static_cast<unsigned>(now));
  return name;
}

// 0, or errno of the failed creation.
int createMarker(const std::string& name) {
  const int descriptor = platform::openDescriptor(name.c_str());
  if (descriptor == -1) return errno;
  platform::closeDescriptor(descriptor);
  return 0;
}

constexpr char kNotChecked[] =
    "whether every worker worked in the coordinator's working folder is not known";

}  // namespace

void FolderCheck::start(const RunContext& context) {
  markerName_ = newMarkerName();
  if (const int error = createMarker(markerName_); error != 0) {
    problems_.push_back("the folder check could not create its marker " + markerName_ + ": " +
                        std::strerror(error) + "; " + kNotChecked + ".");
    // The empty name is still sent, so every worker gets a message and answers. An empty name
    // makes a worker count as seeing the marker.
    markerName_.clear();
  }
  // One request per worker, rank k in slot k − 1; finish waits on all of them.
  sends_.resize(context.worldSize - 1);
  for (int k = 1; k < context.worldSize; ++k) {
    MPI_Isend(markerName_.data(), static_cast<int>(markerName_.size()), MPI_CHAR, k, kFolderTag,
              MPI_COMM_WORLD, &sends_[k - 1]);
  }
}

void FolderCheck::answer(const std::string& workingDirectory) {
  char name[kNameCapacity];
  MPI_Status status;
  // At most kNameCapacity − 1 characters, which leaves room for the terminator set below.
  MPI_Recv(name, kNameCapacity - 1, MPI_CHAR, kCoordinator, kFolderTag, MPI_COMM_WORLD, &status);
  int length = 0;
  MPI_Get_count(&status, MPI_CHAR, &length);
  name[length] = '\0';
  std::error_code error;
  // An empty name means no check, so the worker answers that it saw the marker. An error from
  // exists counts as not seen.
  int seen = length == 0 || std::filesystem::exists(name, error) ? 1 : 0;
  MPI_Send(&seen, 1, MPI_INT, kCoordinator, kFolderTag, MPI_COMM_WORLD);
  // A path longer than kFolderCapacity is sent cut to that length, the size of the coordinator's
  // receive buffer.
  const int folderLength =
      static_cast<int>(std::min<std::size_t>(workingDirectory.size(), kFolderCapacity));
  // Synchronous: once it returns, the coordinator has taken every message of
  // this worker, and nothing is lost if MPI_Finalize has to be left early.
  MPI_Ssend(workingDirectory.data(), folderLength, MPI_CHAR, kCoordinator, kFolderTag,
            MPI_COMM_WORLD);
}

std::vector<FolderCheck::ForeignFolder> FolderCheck::finish(const RunContext& context) {
  std::vector<ForeignFolder> foreign;
  std::string folder(kFolderCapacity, '\0');
  for (int k = 1; k < context.worldSize; ++k) {
    // For each rank the flag comes before the folder, the same order the worker sends them in.
    // Both use kFolderTag, so MPI's ordering from one sender keeps them apart.
    int seen = 1;
    MPI_Status status;
    MPI_Recv(&seen, 1, MPI_INT, k, kFolderTag, MPI_COMM_WORLD, &status);
    MPI_Recv(folder.data(), kFolderCapacity, MPI_CHAR, k, kFolderTag, MPI_COMM_WORLD, &status);
    int length = 0;
    MPI_Get_count(&status, MPI_CHAR, &length);
    if (seen == 0) foreign.push_back({k, folder.substr(0, length)});
  }
  // Waited on only after every answer has arrived, and a worker answers only after it has received
  // its name.
  MPI_Waitall(static_cast<int>(sends_.size()), sends_.data(), MPI_STATUSES_IGNORE);
  // Without a marker every answer was a forced yes, so nobody is named.
  if (markerName_.empty()) return {};
  if (!platform::identityOfEntry(markerName_.c_str()).exists) {
    problems_.push_back("the folder check's marker " + markerName_ +
                        " was removed during the run; " + kNotChecked + ".");
    return {};
  }
  if (platform::deleteFile(markerName_.c_str()) != 0) {
    problems_.push_back("the folder check's marker " + markerName_ + " could not be removed: " +
                        std::strerror(errno) + "; it may be deleted by hand.");
  }
  return foreign;
}

std::string workingFolderChange(const std::string& workingDirectory,
                                const platform::FileIdentity& atStart) {
  // A folder that was gone before the run has no change to tell.
  if (workingDirectory.empty() || !atStart.exists || atStart.links == 0) return {};
  const platform::FileIdentity current = platform::identityOfPath(".");
  // The process is still in that folder, so zero links mean it was unlinked.
  if (current.exists && current.links == 0) {
    return "the working folder " + terminalSafe(workingDirectory) +
           " was deleted during the run, and the results file and the data files with it; " +
           kNotChecked + ".";
  }
  if (atStart.sameFileAs(platform::identityOfPath(workingDirectory.c_str()))) return {};
  const std::string now = platform::currentWorkingDirectory();
  return "the working folder " + terminalSafe(workingDirectory) +
         " was moved or replaced during the run; the results file and the data files are in the "
         "folder the run worked in, " +
         (now.empty() ? std::string("which cannot be found") : "now " + terminalSafe(now)) + ".";
}

// The folders as they were reported, control characters escaped: a folder
// name may hold a line break.
std::string foreignFolderText(const std::string& workerPrefix, const std::string& workerFolder,
                              const std::string& coordinatorFolder) {
  const std::string theirs = coordinatorFolder.empty() ? "." : terminalSafe(coordinatorFolder);
  const std::string shown = terminalSafe(workerFolder);
  // Equal paths mean the marker was missing from a folder of the same name, so the text says that
  // folder is a different one.
  if (workerFolder == coordinatorFolder) {
    return workerPrefix + " worked in " + shown +
           ", a folder of the same path that is not the coordinator's working folder (a share "
           "not mounted on its host?): its figures are not of that folder's storage, and its data "
           "files are left in that folder.";
  }
  return workerPrefix + " worked in " + (workerFolder.empty() ? "an unknown folder" : shown) +
         ", not in the coordinator's working folder " + theirs +
         ": its figures are not of that folder's storage, and its data files are left in " +
         (workerFolder.empty() ? std::string("that folder") : shown) + ".";
}

}  // namespace quelvaric
