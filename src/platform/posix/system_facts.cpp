#include "platform/system_facts.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace quelvaric::platform {
namespace {

// mountinfo writes a blank, tab, line break and backslash in a path as an
// octal escape ("\040").
std::string unescapeMountField(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// Whether mountPoint holds path: itself, or a folder above it.
bool holds(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return true;
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// One line of /proc/self/mountinfo: "36 35 98:0 /mnt1 /mnt2 rw,noatime
// master:1 - ext3 /dev/root rw,errors=continue". Returns false for a line
// of another form.
bool readMountLine(const std::string& line, FolderFacts& mount) {
  std::istringstream fields(line);
  std::string id, parent, device, root, point, options, field;
  if (!(fields >> id >> parent >> device >> root >> point >> options)) return false;
  while (fields >> field && field != "-") {
  }
  if (field != "-") return false;
  std::string type, source, superOptions;
  if (!(fields >> type >> source)) return false;
  fields >> superOptions;
  mount.mountPoint = unescapeMountField(point);
  mount.mountOptions = options;
  mount.fileSystem = type;
  mount.mountSource = unescapeMountField(source);
  mount.fileSystemOptions = superOptions;
  return true;
}

// The mount under path: of those whose point holds it the one with the
// longest point, and of several there the last mounted (it hides the others).
void findMount(const std::string& path, FolderFacts& facts) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  std::size_t longest = 0;
  bool found = false;
  while (std::getline(mounts, line)) {
    FolderFacts mount;
    if (!readMountLine(line, mount) || !holds(mount.mountPoint, path)) continue;
    if (found && mount.mountPoint.size() < longest) continue;
    longest = mount.mountPoint.size();
    found = true;
    facts.fileSystem = mount.fileSystem;
    facts.mountSource = mount.mountSource;
    facts.mountPoint = mount.mountPoint;
    facts.mountOptions = mount.mountOptions;
    facts.fileSystemOptions = mount.fileSystemOptions;
  }
}

}  // namespace

FolderFacts folderFacts(const std::string& folder) {
  FolderFacts facts;
  facts.path = folder;
  if (folder.empty()) return facts;
  // The mount table names folders with links resolved.
  if (char* resolved = realpath(folder.c_str(), nullptr)) {
    findMount(resolved, facts);
    std::free(resolved);
  }
  struct statvfs space;
  if (statvfs(folder.c_str(), &space) == 0) {
    const auto unit = static_cast<std::int64_t>(space.f_frsize);
    facts.totalBytes = static_cast<std::int64_t>(space.f_blocks) * unit;
    facts.freeBytes = static_cast<std::int64_t>(space.f_bavail) * unit;
  }
  return facts;
}

std::string kernelDescription() {
  struct utsname names;
  if (uname(&names) != 0) return {};
  return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

// Linux's /proc/cpuinfo: "model name" on x86, "Model" or "Hardware" on Arm,
// "cpu" on POWER.
std::string processorModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  std::string fallback;
  while (std::getline(info, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (value.empty()) continue;
    if (key == "model name") return value;
    if (fallback.empty() && (key == "Model" || key == "Hardware" || key == "cpu")) fallback = value;
  }
  return fallback;
}

}  // namespace quelvaric::platform
