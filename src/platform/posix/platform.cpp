// The platform calls on POSIX systems; on Linux, read and write go to the
// kernel directly.
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pending_exit.h"
#include "platform/standard_error_wait.h"
#include "platform/system_basics.h"

namespace quelvaric::platform {

char* allocatedWorkingDirectory() {
  return getcwd(nullptr, 0);
}

void convertToLocalTime(const std::time_t& time, std::tm& local) {
  localtime_r(&time, &local);
}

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
  return lseek(descriptor, offset, seekOrigin(from));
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
  if (write(2, pendingExit.text, pendingExit.length) < 0) _exit(pendingExit.status);
  _exit(pendingExit.status);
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

void ignoreBrokenPipes() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
}

void exitAfter(int seconds, const char* note, int status) {
  pendingExit = {note, std::strlen(note), status};
  struct sigaction action = {};
  action.sa_handler = exitNow;
  sigaction(SIGALRM, &action, nullptr);
  alarm(static_cast<unsigned>(seconds));
}

std::string missingMpiLibrary() {
  return {};
}

bool standardErrorTakesWithin(int milliseconds) {
  pollfd error = {2, POLLOUT, 0};
  for (;;) {
    const int ready = poll(&error, 1, milliseconds);
    if (ready >= 0 || errno != EINTR) return ready == 1;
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

// The new thread inherits the mask of the thread that creates it: every
// signal is blocked here while it is made, so that none reaches it before
// it runs.
std::thread threadWithoutSignals(std::function<void()> body) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread(std::move(body));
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

}  // namespace quelvaric::platform
