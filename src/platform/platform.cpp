// What both systems share: names of reparse points, the path of a
// descriptor checked against the file, the working directory and the local
// time. Each system's calls are in posix/ and windows/.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/pending_exit.h"
#include "platform/standard_error_wait.h"
#include "platform/system_basics.h"

namespace quelvaric::platform {

PendingExit pendingExit = {"", 0, 0};

std::string reparsePointKind(unsigned long tag) {
  constexpr unsigned long kSymbolicLink = 0xA000000CUL;
  constexpr unsigned long kMountPoint = 0xA0000003UL;
  constexpr unsigned long kDeduplicated = 0x80000013UL;
  constexpr unsigned long kCloudFile = 0x9000001AUL;  // and its 16 variants in bits 12 to 15
  constexpr unsigned long kCloudVariantBits = 0x0000F000UL;
  if (tag == kSymbolicLink) return "symbolic link";
  if (tag == kMountPoint) return "mount point";
  if (tag == kDeduplicated) return "deduplicated file";
  if ((tag & ~kCloudVariantBits) == kCloudFile) return "cloud file placeholder";
  char text[48];
  std::snprintf(text, sizeof text, "reparse point (tag 0x%08lX)", tag);
  return text;
}

// Only a path that leads to the file: Linux names a file whose name was
// removed "<old path> (deleted)", also when it lives on under another name.
std::string currentPathOf(int descriptor) {
  std::string path = reportedPathOf(descriptor);
  if (path.empty()) return {};
  if (!identityOfPath(path.c_str()).sameFileAs(identityOfDescriptor(descriptor))) return {};
  return path;
}

std::size_t writeStandardErrorWithin(std::string_view text, int milliseconds) {
  std::size_t written = 0;
  while (written < text.size()) {
    const std::size_t piece = std::min(text.size() - written, kStandardErrorPiece);
    if (!standardErrorTakesWithin(milliseconds)) break;
    const std::int64_t done = writeFile(2, text.data() + written, static_cast<std::int64_t>(piece));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    written += static_cast<std::size_t>(done);
  }
  return written;
}

std::string currentWorkingDirectory() {
  char* text = allocatedWorkingDirectory();
  if (text == nullptr) return {};
  std::string directory(text);
  std::free(text);
  return directory;
}

std::tm localTime(std::time_t moment) {
  std::tm local{};
  convertToLocalTime(moment, local);
  return local;
}

}  // namespace quelvaric::platform
