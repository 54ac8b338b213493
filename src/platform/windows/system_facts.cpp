#include "platform/system_facts.h"

#include <windows.h>

#include <cstdlib>

namespace quelvaric::platform {

// The volume under the folder: its root ("C:\", "\\server\share\") stands
// for the mount, its file system name for the type ("NTFS", "ReFS"); a
// volume has no mount options.
FolderFacts folderFacts(const std::string& folder) {
  FolderFacts facts;
  facts.path = folder;
  if (folder.empty()) return facts;
  char root[MAX_PATH + 1] = {};
  if (GetVolumePathNameA(folder.c_str(), root, sizeof root)) {
    facts.mountPoint = root;
    facts.mountSource = root;
    char fileSystem[MAX_PATH + 1] = {};
    if (GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                              sizeof fileSystem)) {
      facts.fileSystem = fileSystem;
    }
  }
  ULARGE_INTEGER available{}, total{}, free{};
  if (GetDiskFreeSpaceExA(folder.c_str(), &available, &total, &free)) {
    facts.totalBytes = static_cast<std::int64_t>(total.QuadPart);
    facts.freeBytes = static_cast<std::int64_t>(available.QuadPart);
  }
  return facts;
}

// The version the system itself reports: RtlGetVersion is not subject to
// the manifest-dependent answers of GetVersionEx.
std::string kernelDescription() {
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return "Windows";
  const auto call = reinterpret_cast<RtlGetVersionCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (call == nullptr || call(&version) != 0) return "Windows";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
}

std::string processorModel() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                   "ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) == ERROR_SUCCESS) {
    return name;
  }
  const char* identifier = std::getenv("PROCESSOR_IDENTIFIER");
  return identifier != nullptr ? identifier : "";
}

}  // namespace quelvaric::platform
