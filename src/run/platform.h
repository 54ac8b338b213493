#pragma once

#include <ctime>
#include <string>

// The few operating-system calls that differ between POSIX systems and
// Windows. Everything else in the program uses standard C++ only.
namespace quelvaric::platform {

#ifdef _WIN32
constexpr char kDirectorySeparator = '\\';
#else
constexpr char kDirectorySeparator = '/';
#endif

// The process's current working directory, or an empty string when it cannot
// be determined (for example when the directory has been removed).
std::string currentWorkingDirectory();

// The local calendar time of this moment.
std::tm localTimeNow();

// Descriptor-level open with the create and read-write flags and permission
// 0777, neither exclusive nor truncating. Returns the descriptor, or -1.
int openDescriptor(const char* name);

void closeDescriptor(int descriptor);

}  // namespace quelvaric::platform
