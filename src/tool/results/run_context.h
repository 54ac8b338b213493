#pragma once

// The record of where a run ran, from the context file beside its results
// file: the program and MPI library, the hosts and the storage under each
// working folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelvaric::tool {

struct ContextHost {
  std::string name;
  std::string kernel;
  std::string cpu;
};

struct ContextFolder {
  std::string path;
  std::string fileSystem;
  std::string mountSource;
  std::string mountPoint;
  std::string mountOptions;
  std::string fileSystemOptions;
  std::optional<std::int64_t> totalBytes;
  std::optional<std::int64_t> freeBytes;

  // The host that serves a network file system, from its mount source
  // ("server:/export", "user@server:/path", "//server/share"), or empty.
  std::string server() const;
};

struct ContextRank {
  std::size_t host = 0;
  std::size_t folder = 0;
};

struct RecordedContext {
  int formatVersion = 0;
  std::string programVersion;
  std::string mpiLibrary;  // the library's own text, several lines
  std::string resultsFile;
  std::string started;
  std::string ended;
  std::vector<ContextHost> hosts;
  std::vector<ContextFolder> folders;
  std::vector<ContextRank> ranks;  // index k: rank k

  // The first line of mpiLibrary, tabs as blanks: "MPICH Version: 4.0.2".
  std::string mpiLibraryName() const;
  const ContextFolder& coordinatorFolder() const { return folders[ranks[0].folder]; }
  const ContextHost& hostOf(std::size_t rank) const { return hosts[ranks[rank].host]; }
  // The most processes that ran on one host.
  int mostProcessesPerHost() const;
};

// The record in text, checked to be a context file of this form whose
// fields are whole and plain, and of the run whose results file is named
// resultsName with processes processes (0: not known). Returns the
// reason it is refused instead.
struct ReadContext {
  std::optional<RecordedContext> record;
  std::string refusal;
};
ReadContext readRunContext(const std::string& text, const std::string& resultsName, int processes);

}  // namespace quelvaric::tool
