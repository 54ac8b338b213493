#pragma once

// What each system's files (posix/, windows/) give the platform layer's
// shared code in platform.cpp: the working directory, the local time, a
// descriptor's path. Nothing outside src/platform includes this header.

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace quelvaric::platform {

// The working directory in memory of malloc's, or nullptr.
char* allocatedWorkingDirectory();
void convertToLocalTime(const std::time_t& time, std::tm& local);
// The path the system reports for the file open on descriptor, not yet
// checked to lead to it; empty where the system cannot tell.
std::string reportedPathOf(int descriptor);

// The C library's origin of a seek, which both systems' seeks take.
inline int seekOrigin(SeekFrom from) {
  switch (from) {
    case SeekFrom::Start:
      return SEEK_SET;
    case SeekFrom::Current:
      return SEEK_CUR;
    case SeekFrom::End:
      return SEEK_END;
  }
  return SEEK_SET;
}

}  // namespace quelvaric::platform
