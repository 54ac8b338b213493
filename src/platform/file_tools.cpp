#include "platform/file_tools.h"

#include <cerrno>
#include <cstdio>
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
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quelvaric::platform {
namespace {

constexpr int kTagAttempts = 100;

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
  const Status status = readToEnd(descriptor, limit, text);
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
