#include "platform/file_tools.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quelvaric::platform {
namespace {

constexpr int kTagAttempts = 100;
// A chart copied into a device or FIFO is read whole first; none is larger.
constexpr std::size_t kLargestPlacedFile = std::size_t{1} << 30;

Status writeAll(int descriptor, const char* data, std::size_t size, const std::string& context) {
  while (size > 0) {
#ifdef _WIN32
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    const int written = _write(descriptor, data, chunk);
#else
    const ssize_t written = write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
#endif
    if (written < 0) return Status::systemError(context, errno);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

int closeWritten(int descriptor) {
#ifdef _WIN32
  return _close(descriptor);
#else
  return close(descriptor);
#endif
}

// Opens an output that is written through. A FIFO or socket without a
// reader fails at once instead of waiting for one.
Status openWriteThrough(const std::string& path, int& descriptor) {
#ifdef _WIN32
  descriptor = _open(path.c_str(), _O_WRONLY | _O_BINARY);
#else
  descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0 && errno == ENXIO) {
    return Status::failure(path + ": a FIFO or socket that nobody reads");
  }
  if (descriptor >= 0) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
#endif
  if (descriptor < 0) return Status::systemError(path, errno);
  return {};
}

Status writeThrough(const OutputTarget& target, const std::string& content) {
  if (target.descriptor >= 0) {
    return writeAll(target.descriptor, content.data(), content.size(), target.path);
  }
  int descriptor = -1;
  if (Status opened = openWriteThrough(target.path, descriptor); !opened.ok()) return opened;
  Status status = writeAll(descriptor, content.data(), content.size(), target.path);
  if (closeWritten(descriptor) != 0 && status.ok())
    status = Status::systemError(target.path, errno);
  return status;
}

// The permissions of the file a new one replaces.
Status keepMode(const OutputTarget& target, const std::string& replacement) {
  if (target.mode < 0) return {};
#ifdef _WIN32
  if (_chmod(replacement.c_str(), target.mode) == 0) return {};
#else
  if (chmod(replacement.c_str(), static_cast<mode_t>(target.mode)) == 0) return {};
#endif
  return Status::systemError(replacement, errno);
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
    if (closeWritten(descriptor) != 0 && status.ok()) status = Status::systemError(context, errno);
  }
  if (status.ok()) status = keepMode(target, partial);
  if (status.ok()) status = replaceFile(partial, target.path);
  if (!status.ok()) std::remove(partial.c_str());
  return status;
}

// Appends what descriptor yields until its end, or until more than limit.
Status readToEnd(int descriptor, std::size_t limit, std::string& text) {
  char chunk[65536];
  for (;;) {
#ifdef _WIN32
    const int count = _read(descriptor, chunk, sizeof chunk);
#else
    const ssize_t count = read(descriptor, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
#endif
    if (count < 0) return Status::systemError("cannot be read", errno);
    if (count == 0) return {};
    text.append(chunk, static_cast<std::size_t>(count));
    if (text.size() > limit) return Status::systemError("is too large", EFBIG);
  }
}

int createExclusively(const std::string& name) {
#ifdef _WIN32
  return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  // 0666 less the umask, which the exclusive create applies without the
  // process having to read or change it.
  return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

#ifdef _WIN32
// An argument of a Windows command line: in double quotes, with the
// backslashes before a quote doubled, so that the runtime splits it back
// into the same text.
std::string windowsArgument(const std::string& text) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}
#endif

}  // namespace

#ifdef _WIN32
Status outputTargetFor(const std::string& path, OutputTarget& target) {
  target = {path, false};
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Status::systemError(path, error == ERROR_ACCESS_DENIED ? EACCES : EIO);
  }
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  char finalPath[MAX_PATH * 4];
  const DWORD finalLength =
      GetFinalPathNameByHandleA(handle, finalPath, sizeof finalPath, FILE_NAME_NORMALIZED);
  CloseHandle(handle);
  if (type != FILE_TYPE_DISK) {
    target.writeThrough = true;
    return {};
  }
  const DWORD attributes = known ? information.dwFileAttributes : 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Status::systemError(path, EISDIR);
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return Status::failure(path + ": a read-only file, which is not replaced");
  }
  // A link is followed: the file it leads to is replaced, not the link.
  const DWORD own = GetFileAttributesA(path.c_str());
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) && finalLength > 0 &&
      finalLength < sizeof finalPath) {
    target.path.assign(finalPath, finalLength);
  }
  return {};
}
#else
namespace {

// The descriptor of this process that path names, or -1.
int descriptorNamedBy(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string& folder :
       {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
        std::string("/proc/thread-self/fd/"), "/proc/" + std::to_string(getpid()) + "/fd/"}) {
    if (path.rfind(folder, 0) != 0) continue;
    const std::string number = path.substr(folder.size());
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    const int descriptor = std::stoi(number);
    return fcntl(descriptor, F_GETFD) == -1 ? -1 : descriptor;
  }
  return -1;
}

}  // namespace

Status outputTargetFor(const std::string& path, OutputTarget& target) {
  target = {path, false};
  if (const int descriptor = descriptorNamedBy(path); descriptor >= 0) {
    target.writeThrough = true;
    target.descriptor = descriptor;
    return {};
  }
  struct stat entry {};
  if (lstat(path.c_str(), &entry) != 0) {
    return errno == ENOENT ? Status() : Status::systemError(path, errno);
  }
  if (S_ISLNK(entry.st_mode)) {
    if (stat(path.c_str(), &entry) != 0) {
      return Status::failure(path + ": a symbolic link that leads nowhere it can write (" +
                             std::strerror(errno) + ")");
    }
    if (S_ISREG(entry.st_mode)) {
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) return Status::systemError(path, errno);
      target.path = resolved;
      std::free(resolved);
    }
  }
  if (S_ISDIR(entry.st_mode)) return Status::systemError(path, EISDIR);
  if (S_ISBLK(entry.st_mode)) {
    return Status::failure(path + ": a block device, which quelvaric-report does not write to");
  }
  if (!S_ISREG(entry.st_mode)) {
    target.writeThrough = true;
    return {};
  }
  if ((entry.st_mode & 0222) == 0 || access(target.path.c_str(), W_OK) != 0) {
    return Status::failure(path + ": a read-only file, which is not replaced");
  }
  if (entry.st_uid != geteuid()) {
    return Status::failure(path + ": a file of another user, which is not replaced");
  }
  if (entry.st_nlink > 1) {
    return Status::failure(path + ": a file with other names (hard links), which a replacement " +
                           "would part from them; it is not replaced");
  }
  target.mode = static_cast<int>(entry.st_mode & 07777);
  return {};
}
#endif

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
#ifdef _WIN32
  _setmode(0, _O_BINARY);
#endif
  return readToEnd(0, limit, text);
}

Status writeStandardOutput(const std::string& text) {
  return writeAll(1, text.data(), text.size(), "standard output could not be written");
}

Status readWholeFile(const std::string& path, std::size_t limit, std::string& text) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return Status::systemError(path, EISDIR);
#ifdef _WIN32
  const int descriptor = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return Status::systemError("cannot be read", errno);
  const Status status = readToEnd(descriptor, limit, text);
  _close(descriptor);
#else
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return Status::systemError("cannot be read", errno);
  // Once open, a pipe with a writer is read as it comes.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  Status status = readToEnd(descriptor, limit, text);
  close(descriptor);
#endif
  return status;
}

Status createFileBeside(const std::string& path, const char* suffix, std::string& created) {
  std::random_device entropy;
  for (int attempt = 0; attempt < kTagAttempts; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x", entropy());
    const std::string name = path + tag + suffix;
    const int descriptor = createExclusively(name);
    if (descriptor >= 0) {
#ifdef _WIN32
      _close(descriptor);
#else
      close(descriptor);
#endif
      created = name;
      return {};
    }
    if (errno != EEXIST) return Status::systemError(name, errno);
  }
  return Status::systemError(path, EEXIST);
}

Status replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // rename does not replace an existing file on Windows.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return {};
  return Status::systemError(to, GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
#else
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return Status::systemError(to, errno);
#endif
}

#ifdef _WIN32
Status runProgram(const char* program, const std::vector<std::string>& arguments, int& exitStatus) {
  std::vector<std::string> quoted;
  for (const std::string& argument : arguments) quoted.push_back(windowsArgument(argument));
  std::vector<const char*> argv = {program};
  for (const std::string& argument : quoted) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  errno = 0;
  const intptr_t status = _spawnvp(_P_WAIT, program, argv.data());
  if (status == -1) return Status::systemError(std::string("cannot start ") + program, errno);
  exitStatus = static_cast<int>(status);
  return {};
}
#else
Status runProgram(const char* program, const std::vector<std::string>& arguments, int& exitStatus) {
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawnp(&child, program, nullptr, nullptr, argv.data(), environ);
  if (error != 0) return Status::systemError(std::string("cannot start ") + program, error);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Status::systemError(std::string("waiting for ") + program, errno);
  }
  // A shell-less spawn that could not execute the program ends with 127.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    return Status::systemError(std::string("cannot start ") + program, ENOENT);
  }
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {};
}
#endif

}  // namespace quelvaric::platform
