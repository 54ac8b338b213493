#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#endif

namespace quelvaric::platform {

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

namespace {

// What exitAfter writes when its time is up, and the status it ends with.
const char* exitNote = "";
std::size_t exitNoteLength = 0;
int exitStatus = 0;

}  // namespace

#ifdef _WIN32

namespace {

char* allocatedWorkingDirectory() {
  return _getcwd(nullptr, 0);
}

void convertToLocalTime(const std::time_t& time, std::tm& local) {
  localtime_s(&local, &time);
}

}  // namespace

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

namespace {

int errnoFromWindowsError(DWORD error) {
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

}  // namespace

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
  const int origin = from == SeekFrom::Start     ? SEEK_SET
                     : from == SeekFrom::Current ? SEEK_CUR
                                                 : SEEK_END;
  return _lseeki64(descriptor, offset, origin);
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
  _write(2, exitNote, static_cast<unsigned>(exitNoteLength));
  ExitProcess(static_cast<UINT>(exitStatus));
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

namespace {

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

}  // namespace

void ignoreBrokenPipes() {}

void exitAfter(int seconds, const char* note, int status) {
  exitNote = note;
  exitNoteLength = std::strlen(note);
  exitStatus = status;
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

void writeStandardError(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const int done = _write(2, text.data() + written, static_cast<unsigned>(text.size() - written));
    if (done <= 0) return;
    written += static_cast<std::size_t>(done);
  }
}

// Windows delivers console control events to a thread of their own.
void blockSignalsInThisThread() {}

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

#else

namespace {

char* allocatedWorkingDirectory() {
  return getcwd(nullptr, 0);
}

void convertToLocalTime(const std::time_t& time, std::tm& local) {
  localtime_r(&time, &local);
}

}  // namespace

int openDescriptor(const char* name) {
  return open(name, O_CREAT | O_RDWR | O_NOFOLLOW, 0777);
}

void closeDescriptor(int descriptor) {
  close(descriptor);
}

// O_NONBLOCK makes the open of a FIFO fail or return at once instead of
// waiting for its other end; regular files ignore it. O_EXCL fails on any
// entry under the name, a link or a FIFO too.
int openFile(const char* name, FileAccess access) {
  const int flags = access == FileAccess::Read    ? O_RDONLY
                    : access == FileAccess::Write ? O_WRONLY | O_CREAT | O_TRUNC
                                                  : O_WRONLY | O_CREAT | O_EXCL;
  return open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

int closeFile(int descriptor) {
  return close(descriptor);
}

// On Linux the calls go to the kernel directly. The C library's read and
// write are cancellation points: in a process with more than one thread
// (an MPI library starts its own) each call also switches the thread's
// cancellation state twice, which costs the one-character passes about a
// tenth of their rate. syscall() is no cancellation point, and the program
// never cancels a thread.
std::int64_t readFile(int descriptor, char* data, std::int64_t size) {
#ifdef __linux__
  return syscall(SYS_read, descriptor, data, static_cast<std::size_t>(size));
#else
  return read(descriptor, data, static_cast<std::size_t>(size));
#endif
}

std::int64_t writeFile(int descriptor, const char* data, std::int64_t size) {
#ifdef __linux__
  return syscall(SYS_write, descriptor, data, static_cast<std::size_t>(size));
#else
  return write(descriptor, data, static_cast<std::size_t>(size));
#endif
}

std::int64_t seekFile(int descriptor, std::int64_t offset, SeekFrom from) {
  const int origin = from == SeekFrom::Start     ? SEEK_SET
                     : from == SeekFrom::Current ? SEEK_CUR
                                                 : SEEK_END;
  return lseek(descriptor, offset, origin);
}

// unlink, unlike remove, never removes a directory: one planted under a
// file name stays, and the opens of the name fail with a reason to report.
int deleteFile(const char* name) {
  return unlink(name);
}

SpecialEntry removeSpecialEntry(const char* name) {
  struct stat entry;
  if (lstat(name, &entry) != 0) return {};
  const char* kind = nullptr;
  if (S_ISLNK(entry.st_mode)) kind = "symbolic link";
  if (S_ISFIFO(entry.st_mode)) kind = "FIFO";
  if (S_ISSOCK(entry.st_mode)) kind = "socket";
  if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) kind = "device";
  // Opened for writing, a file with other names would be truncated under all
  // of them; removing this name leaves the others and their data alone.
  if (S_ISREG(entry.st_mode) && entry.st_nlink > 1) kind = "hard link of a file with other names";
  if (kind == nullptr) return {};
  return {kind, unlink(name) == 0};
}

bool standardInputIsTerminal() {
  return isatty(0) == 1;
}

namespace {

void exitNow(int) {
  if (write(2, exitNote, exitNoteLength) < 0) _exit(exitStatus);
  _exit(exitStatus);
}

FileIdentity identityFrom(const struct stat& status) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  identity.size = static_cast<std::int64_t>(status.st_size);
  identity.links = static_cast<std::uint64_t>(status.st_nlink);
  identity.regular = S_ISREG(status.st_mode);
  identity.directory = S_ISDIR(status.st_mode);
  return identity;
}

}  // namespace

FileIdentity identityOfDescriptor(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 ? identityFrom(status) : FileIdentity{};
}

FileIdentity identityOfEntry(const char* name) {
  struct stat status;
  return lstat(name, &status) == 0 ? identityFrom(status) : FileIdentity{};
}

FileIdentity identityOfPath(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 ? identityFrom(status) : FileIdentity{};
}

namespace {

// Linux names the file behind every descriptor in /proc/self/fd, also after
// it was moved; other systems have no portable way to ask.
std::string reportedPathOf(int descriptor) {
#ifdef __linux__
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof path) || path[0] != '/') return {};
  return std::string(path, static_cast<std::size_t>(length));
#else
  (void)descriptor;
  return {};
#endif
}

}  // namespace

void ignoreBrokenPipes() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
}

void exitAfter(int seconds, const char* note, int status) {
  exitNote = note;
  exitNoteLength = std::strlen(note);
  exitStatus = status;
  struct sigaction action = {};
  action.sa_handler = exitNow;
  sigaction(SIGALRM, &action, nullptr);
  alarm(static_cast<unsigned>(seconds));
}

std::string missingMpiLibrary() {
  return {};
}

void writeStandardError(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t done = write(2, text.data() + written, text.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    written += static_cast<std::size_t>(done);
  }
}

bool writeStatusFile(const char* path, int status) {
  const int descriptor = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor == -1) return false;
  struct stat file;
  const std::string text = std::to_string(status) + "\n";
  const bool written =
      fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == geteuid() &&
      file.st_nlink == 1 && ftruncate(descriptor, 0) == 0 &&
      write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(descriptor) == 0 && written;
}

void blockSignalsInThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

ClosedStandardStreams openClosedStandardStreams() {
  const int modes[] = {O_RDONLY, O_WRONLY, O_WRONLY};
  bool closed[3] = {};
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    closed[descriptor] = true;
    // The lowest free descriptor is the closed one.
    open("/dev/null", modes[descriptor]);
  }
  return {closed[0], closed[1], closed[2]};
}

#endif

// Only a path that leads to the file: Linux names a file whose name was
// removed "<old path> (deleted)", also when it lives on under another name.
std::string currentPathOf(int descriptor) {
  std::string path = reportedPathOf(descriptor);
  if (path.empty()) return {};
  if (!identityOfPath(path.c_str()).sameFileAs(identityOfDescriptor(descriptor))) return {};
  return path;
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
