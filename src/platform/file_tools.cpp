// Whole files, outputs replaced at once and written through: the parts
// every system shares. What differs (finding an output's target, renaming
// over a file, running a program) is in posix/ and windows/.
#include "platform/file_tools.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/output_hooks.h"
#include "platform/platform.h"

namespace quelvaric::platform {
namespace {

constexpr int kTagAttempts = 100;
// A chart copied into a device or FIFO is read whole first; none is larger.
constexpr std::size_t kLargestPlacedFile = std::size_t{1} << 30;

Status writeAll(int descriptor, const char* data, std::size_t size, const std::string& context) {
  while (size > 0) {
    const std::int64_t written = writeFile(descriptor, data, static_cast<std::int64_t>(size));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::systemError(context, errno);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

Status writeThrough(const OutputTarget& target, const std::string& content) {
  if (target.descriptor >= 0) {
    return writeAll(target.descriptor, content.data(), content.size(), target.path);
  }
  int descriptor = -1;
  if (Status opened = openWriteThrough(target.path, descriptor); !opened.ok()) return opened;
  Status status = writeAll(descriptor, content.data(), content.size(), target.path);
  if (closeFile(descriptor) != 0 && status.ok()) status = Status::systemError(target.path, errno);
  return status;
}

// The permissions of the file a new one replaces.
Status keepMode(const OutputTarget& target, const std::string& replacement) {
  return target.mode < 0 ? Status() : changeMode(replacement, target.mode);
}

// Writes content into a new file beside the target and renames it over it.
// Messages name the target: the file beside it is the tool's own.
Status replaceWhole(const OutputTarget& target, const std::string& content) {
  std::string partial;
  if (Status created = createFileBeside(target.path, ".partial", partial); !created.ok()) {
    return Status::systemError("cannot create " + target.path, created.error());
  }
  const std::string context = "cannot write " + target.path;
  int descriptor = -1;
  Status status = openWriteThrough(partial, descriptor);
  if (status.ok()) {
    status = writeAll(descriptor, content.data(), content.size(), context);
    if (closeFile(descriptor) != 0 && status.ok()) status = Status::systemError(context, errno);
  }
  if (status.ok()) status = keepMode(target, partial);
  if (status.ok()) status = replaceFile(partial, target.path);
  if (!status.ok()) std::remove(partial.c_str());
  return status;
}

// Appends what descriptor yields until its end, or until more than limit.
// Messages start with what, the file's path or "standard input".
Status readToEnd(int descriptor, std::size_t limit, std::string& text, const std::string& what) {
  char chunk[65536];
  for (;;) {
    const std::int64_t count = readFile(descriptor, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Status::systemError(what + ": cannot be read", errno);
    if (count == 0) return {};
    text.append(chunk, static_cast<std::size_t>(count));
    if (text.size() > limit) return Status::systemError(what + ": is too large", EFBIG);
  }
}

}  // namespace

Status placeOutput(const OutputTarget& target, const std::string& from) {
  if (!target.writeThrough) {
    Status status = keepMode(target, from);
    return status.ok() ? replaceFile(from, target.path) : status;
  }
  std::string content;
  Status status = readWholeFile(from, kLargestPlacedFile, content);
  if (status.ok()) status = writeThrough(target, content);
  std::remove(from.c_str());
  return status;
}

Status writeOutput(const std::string& path, const std::string& content) {
  OutputTarget target;
  if (Status found = outputTargetFor(path, target); !found.ok()) return found;
  return target.writeThrough ? writeThrough(target, content) : replaceWhole(target, content);
}

Status readStandardInput(std::size_t limit, std::string& text) {
  readStandardInputAsBytes();
  return readToEnd(0, limit, text, "standard input");
}

Status writeStandardOutput(const std::string& text) {
  return writeAll(1, text.data(), text.size(), "standard output could not be written");
}

Status readWholeFile(const std::string& path, std::size_t limit, std::string& text) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return Status::systemError(path, EISDIR);
  const int descriptor = openForReading(path);
  if (descriptor < 0) return Status::systemError(path + ": cannot be read", errno);
  Status status = readToEnd(descriptor, limit, text, path);
  closeFile(descriptor);
  return status;
}

Status createFileBeside(const std::string& path, const char* suffix, std::string& created) {
  std::random_device entropy;
  for (int attempt = 0; attempt < kTagAttempts; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x", entropy());
    const std::string name = path + tag + suffix;
    const int descriptor = openFile(name.c_str(), FileAccess::CreateNew);
    if (descriptor >= 0) {
      closeFile(descriptor);
      created = name;
      return {};
    }
    if (errno != EEXIST) return Status::systemError(name, errno);
  }
  return Status::systemError(path, EEXIST);
}

}  // namespace quelvaric::platform
