// The platform calls on Windows, through the C runtime and the Win32 API.
#include "platform/platform.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pending_exit.h"
#include "platform/standard_error_wait.h"
#include "platform/system_basics.h"
#include "platform/windows/windows_errors.h"

namespace quelvaric::platform {

char* allocatedWorkingDirectory() {
  return _getcwd(nullptr, 0);
}

void convertToLocalTime(const std::time_t& time, std::tm& local) {
  localtime_s(&local, &time);
}

int openDescriptor(const char* name) {
  // Windows keeps only the read and write bits of a permission argument.
  // Binary mode: a text-mode descriptor would turn every 0x0A into two bytes.
  return _open(name, _O_CREAT | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
}

void closeDescriptor(int descriptor) {
  _close(descriptor);
}

int deleteFile(const char* name) {
  return std::remove(name);
}

int errnoFromWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never its target.
int openFile(const char* name, FileAccess access) {
  const bool write = access != FileAccess::Read;
  const DWORD disposition = access == FileAccess::Read    ? OPEN_EXISTING
                            : access == FileAccess::Write ? CREATE_ALWAYS
                                                          : CREATE_NEW;
  const HANDLE handle =
      CreateFileA(name, write ? GENERIC_WRITE : GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errnoFromWindowsError(GetLastError());
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                         (write ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
  if (descriptor == -1) CloseHandle(handle);
  return descriptor;
}

int closeFile(int descriptor) {
  return _close(descriptor);
}

// The runtime moves at most INT_MAX bytes in one call.
std::int64_t readFile(int descriptor, char* data, std::int64_t size) {
  return _read(descriptor, data, static_cast<unsigned>(std::min<std::int64_t>(size, INT_MAX)));
}

std::int64_t writeFile(int descriptor, const char* data, std::int64_t size) {
  return _write(descriptor, data, static_cast<unsigned>(std::min<std::int64_t>(size, INT_MAX)));
}

std::int64_t seekFile(int descriptor, std::int64_t offset, SeekFrom from) {
  return _lseeki64(descriptor, offset, seekOrigin(from));
}

// Windows has no FIFOs or device files in a folder; links are reparse points.
// Directories, junctions among them, are never removed: the measurements
// that need the name warn instead. Of the other reparse points only a
// symbolic link is removed; what else stands there is the user's data.
SpecialEntry removeSpecialEntry(const char* name) {
  // The entry itself, not what a link points to, with its reparse tag.
  const HANDLE handle = CreateFileA(
      name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  FILE_ATTRIBUTE_TAG_INFO entry{};
  const bool known =
      GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &entry, sizeof entry) != 0;
  CloseHandle(handle);
  if (!known || (entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return {};
  if ((entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  const std::string kind = reparsePointKind(entry.ReparseTag);
  if (entry.ReparseTag != IO_REPARSE_TAG_SYMLINK) return {kind, false};
  return {kind, DeleteFileA(name) != 0};
}

bool standardInputIsTerminal() {
  return _isatty(0) != 0;
}

namespace {

VOID CALLBACK exitNow(PVOID, BOOLEAN) {
  _write(2, pendingExit.text, static_cast<unsigned>(pendingExit.length));
  ExitProcess(static_cast<UINT>(pendingExit.status));
}

FileIdentity identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) == 0) return {};
  FileIdentity identity;
  identity.exists = true;
  identity.device = information.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  identity.size = static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) |
                                            information.nFileSizeLow);
  identity.links = information.nNumberOfLinks;
  identity.regular = (information.dwFileAttributes &
                      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  identity.directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A file deleted while open keeps its name until the last handle closes.
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0 &&
      standard.DeletePending) {
    identity.links = 0;
  }
  return identity;
}

FileIdentity identityOfName(const char* name, DWORD flags) {
  const HANDLE handle = CreateFileA(name, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = identityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

}  // namespace

FileIdentity identityOfDescriptor(int descriptor) {
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle == -1) return {};
  return identityOfHandle(reinterpret_cast<HANDLE>(handle));
}

FileIdentity identityOfEntry(const char* name) {
  return identityOfName(name, FILE_FLAG_OPEN_REPARSE_POINT);
}

FileIdentity identityOfPath(const char* path) {
  return identityOfName(path, 0);
}

// The final path comes as "\\?\C:\..." or "\\?\UNC\server\share\...".
std::string reportedPathOf(int descriptor) {
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle == -1) return {};
  char path[32768];
  const DWORD length = GetFinalPathNameByHandleA(
      reinterpret_cast<HANDLE>(handle), path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= sizeof path) return {};
  std::string text(path, length);
  if (text.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + text.substr(8);
  if (text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

void ignoreBrokenPipes() {}

void exitAfter(int seconds, const char* note, int status) {
  pendingExit = {note, std::strlen(note), status};
  HANDLE timer = nullptr;
  CreateTimerQueueTimer(&timer, nullptr, exitNow, nullptr, static_cast<DWORD>(seconds) * 1000, 0,
                        WT_EXECUTEONLYONCE);
}

std::string missingMpiLibrary() {
  if (LoadLibraryW(L"msmpi.dll") != nullptr) return {};
  return "quelvaric: Microsoft MPI's runtime is not installed on this host (msmpi.dll cannot be "
         "loaded: error " +
         std::to_string(GetLastError()) +
         "); install MS-MPI (msmpisetup.exe) on every host and start the job with its mpiexec";
}

// A console or pipe handle cannot be asked beforehand whether a write
// would wait.
bool standardErrorTakesWithin(int) {
  return true;
}

// Windows delivers console control events to a thread of their own.
std::thread threadWithoutSignals(std::function<void()> body) {
  return std::thread(std::move(body));
}

// The Windows launcher (launcher.cmd) starts mpiexec directly and names no
// status file.
bool writeStatusFile(const char*, int) {
  return false;
}

ClosedStandardStreams openClosedStandardStreams() {
  const int modes[] = {_O_RDONLY, _O_WRONLY, _O_WRONLY};
  bool closed[3] = {};
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    if (_get_osfhandle(descriptor) != -1) continue;
    closed[descriptor] = true;
    const int opened = _open("NUL", modes[descriptor]);
    if (opened != descriptor && opened != -1) {
      _dup2(opened, descriptor);
      _close(opened);
    }
  }
  return {closed[0], closed[1], closed[2]};
}

}  // namespace quelvaric::platform
