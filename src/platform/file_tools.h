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

// Where an output named by the user goes. A regular file, or a name with
// nothing under it, is replaced at once: the new content is written beside
// it and renamed over it, with the permissions the file had. A symbolic
// link is followed, and what it leads to is the output; the link stays. A
// path that names one of the process's open descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N) is written into through that descriptor, in
// its place and mode (appending, say); a device, FIFO or socket (/dev/null,
// a pipe) is written through, never replaced. Refused, with the reason: a
// folder, a block device, a link that leads nowhere, a file without write
// permission, and, where the system tells, a file of another user or with
// other names (hard links), which a replacement would take from them.
struct OutputTarget {
  std::string path;           // where the content goes
  bool writeThrough = false;  // written into, not replaced
  int descriptor = -1;        // the open descriptor the path names, if any
  int mode = -1;              // the permissions a replaced file keeps
};
Status outputTargetFor(const std::string& path, OutputTarget& target);

// Puts the content of the file at from in the output's place: renamed
// over it, or copied into it and removed. A FIFO that nobody reads is
// refused, not waited for.
Status placeOutput(const OutputTarget& target, const std::string& from);

// Writes content to the output at path, under the rules above. Where the
// content cannot be written whole, nothing is replaced.
Status writeOutput(const std::string& path, const std::string& content);

// Reads standard input to its end, at most limit bytes and one more (EFBIG).
Status readStandardInput(std::size_t limit, std::string& text);

// Writes text to standard output whole; a write that fails says why.
Status writeStandardOutput(const std::string& text);

// Why a folder of this user's own must not be made in folder: a folder on
// the way from the root to it belongs to another user, or may be written
// by others and has no sticky bit, so that they could rename it away and put
// one of their own, with links, in its place; "" where it may. Windows
// keeps each user's temporary folder apart: always "".
std::string unsafeParentReason(const std::string& folder);

// Makes a folder that only this user may enter, named lead and a random
// tag, in the system's folder for temporary files (TMPDIR), or in /tmp
// where unsafeParentReason refuses that one, which note then says.
Status makePrivateFolder(const char* lead, std::string& folder, std::string& note);

// Removes folder and the files in it.
void removePrivateFolder(const std::string& folder);

// Runs program (looked up on PATH) with arguments and waits for it. The
// status's error is ENOENT when the program is not there; exitStatus is its exit
// status once it ran.
Status runProgram(const char* program, const std::vector<std::string>& arguments, int& exitStatus);

}  // namespace quelvaric::platform
