#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/status.h"

// Whole files, files written beside their target and replaced at once, and
// programs run to their end: what quelvaric-report needs of the system.
namespace quelvaric::platform {

// Reads the file at path into text, at most limit bytes and one more, so
// that a device or a pipe that never ends is refused (EFBIG) instead of
// filling memory. A folder is refused with EISDIR. On POSIX systems the
// open never waits for a FIFO's writer: a FIFO nobody writes to reads as
// empty.
Status readWholeFile(const std::string& path, std::size_t limit, std::string& text);

// Creates an empty file under a name beside path that no one else uses
// (path, a random tag, suffix), with the permissions of any new file, and
// stores its name in created.
Status createFileBeside(const std::string& path, const char* suffix, std::string& created);

// Puts the file from in the place of to, at once, replacing what is there.
Status replaceFile(const std::string& from, const std::string& to);

// Runs program (looked up on PATH) with arguments and waits for it. The
// status's error is ENOENT when the program is not there; exitStatus is its exit
// status once it ran.
Status runProgram(const char* program, const std::vector<std::string>& arguments, int& exitStatus);

}  // namespace quelvaric::platform
