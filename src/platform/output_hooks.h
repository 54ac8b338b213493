#pragma once

// What each system's files give the shared file tools (file_tools.cpp) for
// quelvaric-report's input and output files. Nothing outside src/platform
// includes this header.

#include <string>

#include "platform/status.h"

namespace quelvaric::platform {

// Opens an output that is written through. A FIFO or socket without a
// reader fails at once instead of waiting for one.
Status openWriteThrough(const std::string& path, int& descriptor);
// Gives the file at path the permissions mode.
Status changeMode(const std::string& path, int mode);
// Opens path to be read to its end; never waits for a FIFO's writer.
int openForReading(const std::string& path);
// Standard input in binary mode, where the system has another.
void readStandardInputAsBytes();

}  // namespace quelvaric::platform
