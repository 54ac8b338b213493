#pragma once

#include <algorithm>
#include <cstring>
#include <string>

namespace quelvaric {

// Room for any processor name: at least 128 characters and at least the MPI
// library's MPI_MAX_PROCESSOR_NAME (Open MPI allows 256), plus the NUL.
constexpr int kProcessorNameCapacity = 512;

// Who this process is; set once at start-up. The processor name and its
// form for file names are set together and only together.
class RunContext {
 public:
  int worldSize = 0;
  int rank = 0;

  // The name as the MPI library reported it, with control characters (Linux
  // allows even a line break in a host name) as "?", so that it never breaks
  // a report line.
  const char* processorName() const { return processorName_; }
  int processorNameLength() const { return processorNameLength_; }
  std::string hostName() const { return std::string(processorName_, processorNameLength_); }
  // The name as used in file names: a "/" or "\\" in a host name would put
  // a file into another folder, so both become "_".
  const char* fileHostName() const { return fileHostName_; }

  void setProcessorName(const char* name, int length);

 private:
  char processorName_[kProcessorNameCapacity] = {};
  int processorNameLength_ = 0;
  char fileHostName_[kProcessorNameCapacity] = {};
};

inline void RunContext::setProcessorName(const char* name, int length) {
  length = std::clamp(length, 0, kProcessorNameCapacity - 1);
  std::replace_copy_if(
      name, name + length, processorName_,
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
  processorName_[length] = '\0';
  processorNameLength_ = length;
  std::replace_copy_if(
      processorName_, processorName_ + length + 1, fileHostName_,
      [](char c) { return c == '/' || c == '\\'; }, '_');
}

}  // namespace quelvaric
