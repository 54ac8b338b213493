// quelvaric-report's files on POSIX systems: outputs found with lstat and
// the descriptor folders, replaced with rename, and programs run with
// posix_spawnp.
#include "platform/file_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/output_hooks.h"

extern char** environ;

namespace quelvaric::platform {

// The open has no O_CREAT, so the entry must already exist. O_NONBLOCK turns the open of a FIFO
// with no reader into an immediate ENXIO instead of a wait, and descriptor is -1 on either
// failure.
Status openWriteThrough(const std::string& path, int& descriptor) {
  descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0 && errno == ENXIO) {
    return Status::failure(path + ": a FIFO or socket that nobody reads");
  }
  if (descriptor < 0) return Status::systemError(path, errno);
  // Clearing O_NONBLOCK after the open makes later writes wait for room rather than fail with
  // EAGAIN.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return {};
}

Status changeMode(const std::string& path, int mode) {
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  return Status::systemError(path, errno);
}

// Never waits for a FIFO's writer; once open, a pipe with a writer is read
// as it comes.
int openForReading(const std::string& path) {
  // Returns -1 with errno set when the open fails; otherwise the caller owns the descriptor and
  // closes it.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor >= 0) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

// Does nothing: POSIX reads have no text mode, so standard input already gives its bytes
// unchanged.
void readStandardInputAsBytes() {}

namespace {

// The descriptor of this process that path names, or -1.
int descriptorNamedBy(const std::string& path) {
  // These two names map straight to 1 and 2 without checking that those descriptors are open.
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  // The folders under which a path names a descriptor number; the last is this process's own entry
  // by id, for example /proc/4242/fd/ when getpid() is 4242.
  for (const std::string& folder :
       {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
        std::string("/proc/thread-self/fd/"), "/proc/" + std::to_string(getpid()) + "/fd/"}) {
    if (path.rfind(folder, 0) != 0) continue;
    const std::string number = path.substr(folder.size());
    // Nine digits at most keeps stoi within int range (999999999 fits), so it cannot throw. An
    // empty, overlong or non-numeric tail such as /dev/fd/3x gives -1 without trying the later
    // folders.
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    const int descriptor = std::stoi(number);
    // F_GETFD fails on a closed descriptor, so /dev/fd/7 gives -1 when 7 is not open.
    return fcntl(descriptor, F_GETFD) == -1 ? -1 : descriptor;
  }
  return -1;
}

}  // namespace

Status outputTargetFor(const std::string& path, OutputTarget& target) {
  target = {path, false};
  // A descriptor path is written to that descriptor directly, never opened or replaced.
  if (const int descriptor = descriptorNamedBy(path); descriptor >= 0) {
    target.writeThrough = true;
    target.descriptor = descriptor;
    return {};
  }
  struct stat entry {};
  if (lstat(path.c_str(), &entry) != 0) {
    // A missing entry is no error: the target stays a replacement at path, to be created.
    return errno == ENOENT ? Status() : Status::systemError(path, errno);
  }
  if (S_ISLNK(entry.st_mode)) {
    // stat follows the link; when that fails (a dangling link, a loop, a denied folder) the output
    // is refused with the system's reason in the message.
    if (stat(path.c_str(), &entry) != 0) {
      return Status::failure(path + ": a symbolic link that leads nowhere it can write (" +
                             std::strerror(errno) + ")");
    }
    if (S_ISREG(entry.st_mode)) {
      // For a link to a regular file, target.path becomes the resolved absolute path, so the later
      // rename replaces the file the link leads to and the link itself stays.
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) return Status::systemError(path, errno);
      target.path = resolved;
      std::free(resolved);
    }
  }
  // entry holds lstat's result, or stat's when a link was followed, so these checks apply to what
  // a link leads to.
  if (S_ISDIR(entry.st_mode)) return Status::systemError(path, EISDIR);
  if (S_ISBLK(entry.st_mode)) {
    return Status::failure(path + ": a block device, which quelvaric-report does not write to");
  }
  // Character devices, FIFOs and sockets, reached directly or through a link, are written through
  // rather than replaced by a new file.
  if (!S_ISREG(entry.st_mode)) {
    target.writeThrough = true;
    return {};
  }
  // A file with no write bit at all, or one that access() says this process cannot write, is
  // refused; access checks the resolved path.
  if ((entry.st_mode & 0222) == 0 || access(target.path.c_str(), W_OK) != 0) {
    return Status::failure(path + ": a read-only file, which is not replaced");
  }
  // A replacement is a new file owned by this process, so a file of another user is refused rather
  // than taken over.
  if (entry.st_uid != geteuid()) {
    return Status::failure(path + ": a file of another user, which is not replaced");
  }
  if (entry.st_nlink > 1) {
    return Status::failure(path + ": a file with other names (hard links), which a replacement " +
                           "would part from them; it is not replaced");
  }
  // The permission and special bits are kept for the replacement: a mode of 0100644 gives 0644.
  target.mode = static_cast<int>(entry.st_mode & 07777);
  return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
  // rename replaces to in one step and works only within one file system; across file systems it
  // fails with EXDEV, reported against to.
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return Status::systemError(to, errno);
}

std::string unsafeParentReason(const std::string& folder) {
  // realpath resolves links and .. so that the walk below checks the real ancestors; a missing
  // folder is itself a reason.
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr) {
    return folder + " does not exist or cannot be entered";
  }
  std::string path = real;
  for (;;) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return path + " cannot be examined";
    // Every folder from the resolved one up to / must belong to root or the effective user.
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
      return path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    }
    // A group- or world-writable folder is accepted only with the sticky bit, as on a 01777 /tmp,
    // where others cannot remove or rename entries they do not own.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
      return "others may write into " + path + ", which has no sticky bit";
    }
    if (path == "/") return "";
    const std::size_t slash = path.find_last_of('/');
    // Cuts the last component: /tmp/a gives /tmp, and /tmp gives / because its slash is at index
    // 0.
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

Status makePrivateFolder(const char* lead, std::string& folder, std::string& note) {
  const char* variable = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string base = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  if (const std::string reason = unsafeParentReason(base); !reason.empty()) {
    // When the base is already /tmp, there is nothing left to fall back to.
    if (base == "/tmp") return Status::failure("no safe folder for temporary files: " + reason);
    note = "TMPDIR " + base + " cannot hold a private folder: " + reason +
           "; the folder is made in /tmp";
    base = "/tmp";
    if (const std::string tmp = unsafeParentReason(base); !tmp.empty()) {
      return Status::failure("no safe folder for temporary files: " + tmp);
    }
  }
  std::string name = base + "/" + lead + "-XXXXXX";
  // mkdtemp replaces the six X's in place, creates the folder with mode 0700, and fails rather
  // than reuse an existing name.
  if (mkdtemp(name.data()) == nullptr) return Status::systemError(base, errno);
  folder = name;
  return {};
}

void removePrivateFolder(const std::string& folder) {
  // unlink fails on a subfolder, and rmdir then fails too; neither failure is reported.
  if (DIR* entries = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(entries)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = folder;
      path.append("/").append(name);
      unlink(path.c_str());
    }
    closedir(entries);
  }
  rmdir(folder.c_str());
}

Status runProgram(const char* program, const std::vector<std::string>& arguments, int& exitStatus) {
  // argv points into the strings of arguments and ends with a null pointer, as exec requires;
  // argv[0] is the program name as given.
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawnp returns its error number instead of setting errno, searches PATH for a name
  // without a slash, and gives the child this process's environment.
  const int error = posix_spawnp(&child, program, nullptr, nullptr, argv.data(), environ);
  if (error != 0) return Status::systemError(std::string("cannot start ") + program, error);
  int status = 0;
  // The wait is retried on EINTR, so a signal arriving during it does not lose the child's status.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Status::systemError(std::string("waiting for ") + program, errno);
  }
  // A shell-less spawn that could not execute the program ends with 127.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    return Status::systemError(std::string("cannot start ") + program, ENOENT);
  }
  // A child killed by a signal reports 128 plus the signal number, as shells do: SIGKILL (9) gives
  // 137.
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {};
}

}  // namespace quelvaric::platform
