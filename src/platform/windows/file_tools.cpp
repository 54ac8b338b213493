// quelvaric-report's files on Windows: outputs found through the Win32 API,
// replaced with MoveFileEx, and programs run with _spawnvp.
#include "platform/file_tools.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "platform/output_hooks.h"
#include "platform/windows/windows_errors.h"

namespace quelvaric::platform {
namespace {

// An argument of a Windows command line: in double quotes, with the
// backslashes before a quote doubled, so that the runtime splits it back
// into the same text.
std::string windowsArgument(const std::string& text) {
  // Backslashes are held back in a count until the next other character shows whether they stand
  // before a quote; before any other character they go out unchanged.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each held backslash is doubled and one more escapes the quote itself: a\"b
    // becomes a\\\"b.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}
}  // namespace

// Opens only a file that already exists: without _O_CREAT a missing path fails, and the Status
// carries errno.
Status openWriteThrough(const std::string& path, int& descriptor) {
  descriptor = _open(path.c_str(), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) return Status::systemError(path, errno);
  return {};
}

Status changeMode(const std::string& path, int mode) {
  if (_chmod(path.c_str(), mode) == 0) return {};
  return Status::systemError(path, errno);
}

// Returns -1 with errno set when the file cannot be opened.
int openForReading(const std::string& path) {
  return _open(path.c_str(), _O_RDONLY | _O_BINARY);
}

// Descriptor 0 in binary mode hands over carriage returns and line ends unchanged.
void readStandardInputAsBytes() {
  _setmode(0, _O_BINARY);
}

// The target starts as the given path, not write-through; a missing file or folder needs no check
// and is no error.
Status outputTargetFor(const std::string& path, OutputTarget& target) {
  target = {path, false};
  // Access 0 with FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that one can be refused below.
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Status::systemError(path, errnoFromWindowsError(error));
  }
  // Type, information and final path are all read before the handle is closed.
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  char finalPath[MAX_PATH * 4];
  const DWORD finalLength =
      GetFinalPathNameByHandleA(handle, finalPath, sizeof finalPath, FILE_NAME_NORMALIZED);
  CloseHandle(handle);
  // A console, pipe or device is written in place instead of being replaced.
  if (type != FILE_TYPE_DISK) {
    target.writeThrough = true;
    return {};
  }
  // Without the information the attributes count as 0, so neither refusal below applies.
  const DWORD attributes = known ? information.dwFileAttributes : 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Status::systemError(path, EISDIR);
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return Status::failure(path + ": a read-only file, which is not replaced");
  }
  // A link is followed: the file it leads to is replaced, not the link.
  const DWORD own = GetFileAttributesA(path.c_str());
  // When the buffer is too small the call returns the length it needs, so only a length below the
  // buffer's size means the final path was written.
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) && finalLength > 0 &&
      finalLength < sizeof finalPath) {
    target.path.assign(finalPath, finalLength);
  }
  return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
  // rename does not replace an existing file on Windows.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return {};
  // The error is reported against the destination.
  return Status::systemError(to, errnoFromWindowsError(GetLastError()));
}

// Each user has a temporary folder of their own.
std::string unsafeParentReason(const std::string&) {
  return {};
}

// The system's temporary folder, ending in a backslash, gets lead, "-" and a random number; the
// third argument is not used.
Status makePrivateFolder(const char* lead, std::string& folder, std::string&) {
  char base[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof base, base);
  // A length above MAX_PATH is the size the path would need, so it did not fit.
  if (length == 0 || length > MAX_PATH) return Status::failure("no folder for temporary files");
  std::random_device random;
  // Only a name already taken is tried again, up to 100 times; any other error ends at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(base) + lead + "-" + std::to_string(random());
    if (CreateDirectoryA(name.c_str(), nullptr) != 0) {
      folder = name;
      return {};
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
      return Status::systemError(name, errnoFromWindowsError(error));
  }
  return Status::failure(std::string(base) + ": no free name for a temporary folder");
}

// Only entries directly inside are deleted and no result is checked, so a folder that still holds
// anything is left in place.
void removePrivateFolder(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  const HANDLE entries = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (entries != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name != "." && name != "..") DeleteFileA((folder + "\\" + name).c_str());
    } while (FindNextFileA(entries, &entry) != 0);
    FindClose(entries);
  }
  RemoveDirectoryA(folder.c_str());
}

// _spawnvp joins argv into one command line, so each argument is quoted to come back whole; the
// program name itself goes unquoted.
Status runProgram(const char* program, const std::vector<std::string>& arguments, int& exitStatus) {
  std::vector<std::string> quoted;
  for (const std::string& argument : arguments) quoted.push_back(windowsArgument(argument));
  std::vector<const char*> argv = {program};
  for (const std::string& argument : quoted) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  errno = 0;
  // With _P_WAIT the call returns the program's exit status, or -1 when it could not be started.
  const intptr_t status = _spawnvp(_P_WAIT, program, argv.data());
  if (status == -1) return Status::systemError(std::string("cannot start ") + program, errno);
  exitStatus = static_cast<int>(status);
  return {};
}

}  // namespace quelvaric::platform
