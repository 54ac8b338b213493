#pragma once

// Where a process ran, as the system says: its host, the kernel and
// processor, and the storage under its working folder. Rank 0 collects
// every process's facts into the run's context file. Each call reads a few
// small system files or asks the system once; none belongs inside a
// measurement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelvaric::platform {

// The file system under a working folder. Texts are empty and sizes -1
// where the system cannot tell.
struct FolderFacts {
  std::string path;
  std::string fileSystem;         // "ext4", "fuse.sshfs", "glusterfs", "NTFS"
  std::string mountSource;        // "/dev/sda1", "server:/export", "C:\\"
  std::string mountPoint;         // "/srv/share"
  std::string mountOptions;       // the mount's own: "rw,relatime"
  std::string fileSystemOptions;  // the file system's: "rw,user_id=0"
  std::int64_t totalBytes = -1;
  std::int64_t freeBytes = -1;  // as an unprivileged user may fill them
};

struct ProcessFacts {
  std::string host;    // the MPI library's processor name
  std::string kernel;  // "Linux 6.1.0-28-amd64 x86_64"
  std::string cpu;     // "Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz"
  FolderFacts folder;
};

// The facts as one message: each field as "<length>:<bytes>", in a fixed
// order, so that any byte may stand in a field.
std::string encodeProcessFacts(const ProcessFacts& facts);
// The facts of a message of encodeProcessFacts, or nothing when it is not one.
std::optional<ProcessFacts> decodeProcessFacts(std::string_view text);

// The file system under folder (an absolute path): its type, the mount's
// source, mount point and options (Linux: /proc/self/mountinfo, the mount
// whose point is the longest that holds the folder), and its size and the
// space free to an unprivileged user.
FolderFacts folderFacts(const std::string& folder);

// "Linux 6.1.0-28-amd64 x86_64"; on Windows "Windows" and its version.
std::string kernelDescription();

// The processor's model name as the system gives it, or an empty text.
std::string processorModel();

}  // namespace quelvaric::platform
