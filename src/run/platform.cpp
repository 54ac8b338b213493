/*
 * Wraps the operating-system calls that differ between Windows and POSIX: working directory, local
 * time, raw descriptor open and close, deleting files and special directory entries, the terminal
 * test, a timed exit, and reopening closed standard streams. Each branch defines the same
 * functions. currentWorkingDirectory and localTimeNow follow both branches and reach the system
 * through each branch's private helpers. exitAfter stores only the note's pointer in file-scope
 * variables that the timer callback or signal handler reads, so the note must outlive the timer.
 */
#include "run/platform.h"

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
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quelvaric::platform {

namespace {

// What exitAfter writes when its time is up.
const char* exitNote = "";
std::size_t exitNoteLength = 0;

}  // namespace

#ifdef _WIN32

namespace {

char* allocatedWorkingDirectory() {
  return _getcwd(nullptr, 0);
}

void convertToLocalTime(const std::time_t& time, std::tm& local) {
  // The Windows localtime_s takes the result first and the time second, the reverse of
  // localtime_r.
  localtime_s(&local, &time);
}

}  // namespace

int openDescriptor(const char* name) {
  // Windows keeps only the read and write bits of a permission argument.
  return _open(name, _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
}

void closeDescriptor(int descriptor) {
  _close(descriptor);
}

int deleteFile(const char* name) {
  return std::remove(name);
}

// Windows has no FIFOs or device files in a folder; links are reparse points.
const char* removeSpecialEntry(const char* name) {
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
  // Only reparse points that are not directories are deleted and named; any other entry gives
  // nullptr and is left alone.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return nullptr;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  DeleteFileA(name);
  return "symbolic link";
}

bool standardInputIsTerminal() {
  return _isatty(0) != 0;
}

namespace {

// Runs on a timer-queue thread once the time is up, writes the note to descriptor 2, and ends the
// whole process.
VOID CALLBACK exitNow(PVOID, BOOLEAN) {
  _write(2, exitNote, static_cast<unsigned>(exitNoteLength));
  ExitProcess(0);
}

}  // namespace

void exitAfter(int seconds, const char* note) {
  exitNote = note;
  exitNoteLength = std::strlen(note);
  HANDLE timer = nullptr;
  // A one-shot timer that fires in milliseconds: 20 seconds become 20000.
  CreateTimerQueueTimer(&timer, nullptr, exitNow, nullptr, static_cast<DWORD>(seconds) * 1000, 0,
                        WT_EXECUTEONLYONCE);
}

void openClosedStandardStreams() {
  const int modes[] = {_O_RDONLY, _O_WRONLY, _O_WRONLY};
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    // -1 from _get_osfhandle means the descriptor is not open, so only closed descriptors are
    // reopened.
    if (_get_osfhandle(descriptor) != -1) continue;
    const int opened = _open("NUL", modes[descriptor]);
    // When the null device opens on some other descriptor, it is duplicated onto the missing one
    // and the extra one is closed.
    if (opened != descriptor && opened != -1) {
      _dup2(opened, descriptor);
      _close(opened);
    }
  }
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
  // O_NOFOLLOW makes the open fail on a symbolic link at the name instead of opening its target.
  return open(name, O_CREAT | O_RDWR | O_NOFOLLOW, 0777);
}

void closeDescriptor(int descriptor) {
  close(descriptor);
}

// unlink, unlike remove, never removes a directory: one planted under a
// file name stays, and the opens of the name fail with a reason to report.
int deleteFile(const char* name) {
  return unlink(name);
}

const char* removeSpecialEntry(const char* name) {
  struct stat entry;
  // lstat describes the entry itself, so a link is seen as a link and not as its target.
  if (lstat(name, &entry) != 0) return nullptr;
  const char* kind = nullptr;
  if (S_ISLNK(entry.st_mode)) kind = "symbolic link";
  if (S_ISFIFO(entry.st_mode)) kind = "FIFO";
  if (S_ISSOCK(entry.st_mode)) kind = "socket";
  if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) kind = "device";
  // Only the four special kinds are unlinked. Regular files and directories are left alone and
  // give nullptr.
  if (kind != nullptr) unlink(name);
  return kind;
}

bool standardInputIsTerminal() {
  return isatty(0) == 1;
}

namespace {

void exitNow(int) {
  // Uses only write and _exit, which may be called in a signal handler; the note's length was
  // measured beforehand in exitAfter.
  if (write(2, exitNote, exitNoteLength) < 0) _exit(0);
  _exit(0);
}

}  // namespace

void exitAfter(int seconds, const char* note) {
  exitNote = note;
  exitNoteLength = std::strlen(note);
  // Zero-initialised, so the handler runs with no flags and an empty signal mask.
  struct sigaction action = {};
  action.sa_handler = exitNow;
  sigaction(SIGALRM, &action, nullptr);
  // alarm replaces any alarm set before, so only the latest call's time counts.
  alarm(static_cast<unsigned>(seconds));
}

void openClosedStandardStreams() {
  const int modes[] = {O_RDONLY, O_WRONLY, O_WRONLY};
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    // Skips descriptors that are open, and those whose test fails for a reason other than EBADF.
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    open("/dev/null", modes[descriptor]);
  }
}

#endif

std::string currentWorkingDirectory() {
  char* text = allocatedWorkingDirectory();
  // A failure to read the directory gives an empty string, which callers treat as unknown.
  if (text == nullptr) return {};
  std::string directory(text);
  // getcwd with a null buffer allocates the text with malloc, so it is released with free after
  // copying.
  std::free(text);
  return directory;
}

std::tm localTimeNow() {
  const std::time_t now = std::time(nullptr);
  // Zero-initialised, so the fields are defined even if the conversion fails.
  std::tm local{};
  convertToLocalTime(now, local);
  return local;
}

}  // namespace quelvaric::platform
