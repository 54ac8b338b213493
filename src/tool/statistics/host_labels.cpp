#include "tool/statistics/host_labels.h"

#include <algorithm>
#include <set>

#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// The dot-separated ending every name shares, when each name keeps a part
// of its own before it: ".cluster.example.org".
std::size_t sharedDomainLength(const std::vector<std::string>& names) {
  if (names.size() < 2) return 0;
  std::string domain = names[0].substr(std::min(names[0].size(), names[0].find('.')));
  while (!domain.empty()) {
    const bool shared = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
      return name.size() > domain.size() &&
             name.compare(name.size() - domain.size(), domain.size(), domain) == 0;
    });
    if (shared) return domain.size();
    const std::size_t next = domain.find('.', 1);
    domain = next == std::string::npos ? "" : domain.substr(next);
  }
  return 0;
}

// How many leading characters every name shares.
std::size_t sharedPrefixLength(const std::vector<std::string>& names) {
  std::size_t length = names.empty() ? 0 : names[0].size();
  for (const std::string& name : names) {
    length = std::min(
        length, static_cast<std::size_t>(std::mismatch(name.begin(),
                                                       name.begin() + std::min(length, name.size()),
                                                       names[0].begin())
                                             .first -
                                         name.begin()));
  }
  return length;
}

// A name too long for its column: the start of its own part, with what
// comes before and after it elided.
std::string around(const std::string& name, std::size_t from, std::size_t width) {
  return clipped(from > 0 ? "..." + name.substr(from) : name, width);
}

// Where a label starts that shows the word in which the names begin to
// differ: after the separator before that word, or four characters before
// the difference.
std::size_t keptBefore(const std::string& name, std::size_t prefix) {
  if (prefix < 2) return 0;
  const std::size_t separator = name.find_last_of("-._", prefix - 2);
  if (separator != std::string::npos) return separator + 1;
  return prefix > 4 ? prefix - 4 : 0;
}

bool allDifferent(const std::map<std::string, std::string>& labels) {
  std::set<std::string> seen;
  for (const auto& entry : labels) {
    if (!seen.insert(entry.second).second) return false;
  }
  return true;
}

}  // namespace

HostLabels::HostLabels(const std::vector<std::string>& hosts, std::size_t width) : width_(width) {
  std::vector<std::string> names;
  names.reserve(hosts.size());
  for (const std::string& host : hosts) names.push_back(printable(host, 4 * host.size() + 1));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const std::size_t domain = sharedDomainLength(names);
  std::vector<std::string> own;
  own.reserve(names.size());
  for (const std::string& name : names) own.push_back(name.substr(0, name.size() - domain));
  const std::size_t prefix = sharedPrefixLength(own);
  const std::size_t keep = keptBefore(own.empty() ? "" : own[0], prefix);
  for (const std::string& host : hosts) {
    const std::string name = printable(host, 4 * host.size() + 1);
    const std::string part = name.substr(0, name.size() - domain);
    labels_[host] = displayWidth(part) <= width ? part : around(part, keep, width);
  }
  if (!allDifferent(labels_)) {
    // What tells them apart lies beyond the column: show their ends.
    for (auto& [host, label] : labels_) {
      const std::string name = printable(host, 4 * host.size() + 1);
      label = displayWidth(name) <= width ? name : "..." + name.substr(name.size() - (width - 3));
    }
  }
  if (!allDifferent(labels_)) {
    std::size_t number = 1;
    for (auto& [host, label] : labels_) {
      const std::string tag = "#" + std::to_string(number++);
      label = label.substr(0, width > tag.size() ? width - tag.size() : 0);
      label += tag;
    }
  }
  for (const auto& [host, label] : labels_) shortened_ = shortened_ || label != host;
}

std::string HostLabels::operator()(const std::string& host) const {
  const auto found = labels_.find(host);
  return found != labels_.end() ? found->second : clipped(host, width_);
}

HostLabels hostLabelsOf(const Runs& runs, std::size_t width) {
  std::vector<std::string> hosts;
  for (const StudiedRun* run : runs) {
    for (const ClusterPhaseResult& phase : run->cluster) {
      for (const WorkerFigure& worker : phase.workers) hosts.push_back(worker.host);
    }
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return HostLabels(hosts, width);
}

}  // namespace quelvaric::tool
