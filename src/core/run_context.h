#pragma once

#include <algorithm>
#include <cstring>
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
  // The host name as used in file names: a "/" or "\\" in a host name would
  // put a file into another folder, so both become "_". Report lines show
  // processorName as it is.
  char fileHostName[kProcessorNameCapacity] = {};

  std::string hostName() const { return std::string(processorName, processorNameLength); }

  // Sets processorName and fileHostName from the name the MPI library
  // reports. A control character (Linux allows even a line break in a host
  // name) would break a report line, so it becomes "?" in both.
  void setProcessorName(const char* name, int length);
};

inline void RunContext::setProcessorName(const char* name, int length) {
  length = std::clamp(length, 0, kProcessorNameCapacity - 1);
  std::replace_copy_if(
      name, name + length, processorName,
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
  processorName[length] = '\0';
  processorNameLength = length;
  std::replace_copy_if(
      processorName, processorName + length + 1, fileHostName,
      [](char c) { return c == '/' || c == '\\'; }, '_');
}

}  // namespace quelvaric
