/*
 * Turns a run's recorded context into labelled lines for people. These are the program and MPI
 * library, the process count over distinct host names, and the storage of rank 0's folder. Then
 * come each other folder with the ranks that use it, up to kContextHostsShown hosts with a count
 * of the rest, and the end time. Recorded strings pass through printable with a width scaled to
 * their length, and empty names read "unknown".
 */
#include "tool/output/context_text.h"

#include <cstdio>
#include <set>

#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

std::string shown(const std::string& text) {
  return printable(text, 4 * text.size() + 1);
}

// Bytes are divided by 2^30 and printed with one decimal, so 1610612736 bytes gives "1.5 GiB".
std::string gibibytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
  return text;
}

std::string orUnknown(const std::string& text) {
  return text.empty() ? std::string("unknown") : shown(text);
}

}  // namespace

std::string storageText(const ContextFolder& folder) {
  std::string text = orUnknown(folder.fileSystem);
  if (!folder.mountSource.empty()) text += " from " + shown(folder.mountSource);
  // The mount point is left out when it is empty or the same as the mount source.
  if (!folder.mountPoint.empty() && folder.mountPoint != folder.mountSource) {
    text += " on " + shown(folder.mountPoint);
  }
  if (!folder.mountOptions.empty()) text += ", options " + shown(folder.mountOptions);
  // Sizes appear only when the total is known, and the free size only together with it.
  if (folder.totalBytes) {
    text += "; " + gibibytes(*folder.totalBytes);
    if (folder.freeBytes) text += ", " + gibibytes(*folder.freeBytes) + " free";
  }
  return text;
}

std::vector<ContextLine> contextLines(const RecordedContext& context) {
  std::vector<ContextLine> lines;
  lines.push_back({"Program", "quelvaric " + shown(context.programVersion) + ", " +
                                  orUnknown(context.mpiLibraryName())});
  const std::size_t processes = context.ranks.size();
  std::set<std::string> hostNames;
  // Hosts are counted by distinct name, so a name recorded twice counts once.
  for (const ContextHost& host : context.hosts) hostNames.insert(host.name);
  lines.push_back({"Processes", std::to_string(processes) + " on " +
                                    std::to_string(hostNames.size()) +
                                    (hostNames.size() == 1 ? " host" : " hosts") + ", at most " +
                                    std::to_string(context.mostProcessesPerHost()) + " on one"});
  const ContextFolder& own = context.coordinatorFolder();
  lines.push_back({"Storage", shown(own.path) + ": " + storageText(own)});
  for (std::size_t i = 0; i < context.folders.size(); ++i) {
    // Rank 0's folder is already the Storage line; reading ranks[0] requires at least one rank.
    if (i == context.ranks[0].folder) continue;
    std::string ranks;
    // The ranks sharing the folder are listed until the list reaches 60 characters, keeping the
    // line short for many ranks. The last number added can take it a little past 60.
    for (std::size_t rank = 0; rank < processes && ranks.size() < 60; ++rank) {
      if (context.ranks[rank].folder == i)
        ranks += (ranks.empty() ? "" : ",") + std::to_string(rank);
    }
    lines.push_back({"Other folder", "ranks " + ranks + ": " + shown(context.folders[i].path) +
                                         ": " + storageText(context.folders[i])});
  }
  // At most kContextHostsShown hosts get their own line, and one more line counts the rest.
  for (std::size_t i = 0; i < context.hosts.size() && i < kContextHostsShown; ++i) {
    const ContextHost& host = context.hosts[i];
    lines.push_back(
        {"Host", shown(host.name) + ": " + orUnknown(host.kernel) + ", " + orUnknown(host.cpu)});
  }
  if (context.hosts.size() > kContextHostsShown) {
    lines.push_back(
        {"Host", "and " + std::to_string(context.hosts.size() - kContextHostsShown) + " more"});
  }
  lines.push_back({"Ended", shown(context.ended)});
  return lines;
}

}  // namespace quelvaric::tool
