#pragma once

#include <string>

namespace quelvaric {

// Room for any processor name: at least 128 characters and at least the MPI
// library's MPI_MAX_PROCESSOR_NAME (Open MPI allows 256), plus the NUL.
constexpr int kProcessorNameCapacity = 512;

// Who this process is; set once at start-up.
struct RunContext {
  int worldSize = 0;
  int rank = 0;
  char processorName[kProcessorNameCapacity] = {};
  int processorNameLength = 0;

  std::string hostName() const { return std::string(processorName, processorNameLength); }
};

}  // namespace quelvaric
