#include "run/platform.h"

#include <cstdlib>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quelvaric::platform {

#ifdef _WIN32

std::string currentWorkingDirectory() {
  char* text = _getcwd(nullptr, 0);
  if (text == nullptr) return {};
  std::string directory(text);
  std::free(text);
  return directory;
}

std::tm localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

int openDescriptor(const char* name) {
  // Windows keeps only the read and write bits of a permission argument.
  return _open(name, _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
}

void closeDescriptor(int descriptor) {
  _close(descriptor);
}

#else

std::string currentWorkingDirectory() {
  char* text = getcwd(nullptr, 0);
  if (text == nullptr) return {};
  std::string directory(text);
  std::free(text);
  return directory;
}

std::tm localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

int openDescriptor(const char* name) {
  return open(name, O_CREAT | O_RDWR, 0777);
}

void closeDescriptor(int descriptor) {
  close(descriptor);
}

#endif

}  // namespace quelvaric::platform
