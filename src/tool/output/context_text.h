#pragma once

// A run's recorded context as lines for people: what the text, Markdown
// and HTML outputs show of it, each a label and a text made safe to print.

#include <string>
#include <utility>
#include <vector>

#include "tool/results/run_context.h"

namespace quelvaric::tool {

// "Program" "quelvaric 0.9.0, MPICH Version: 4.0.2"; "Processes" "3 on 2
// hosts, at most 2 on one"; "Storage" of rank 0's folder; "Other folders";
// one "Host" line a host (at most kContextHostsShown, then how many more);
// "Ended".
using ContextLine = std::pair<std::string, std::string>;
std::vector<ContextLine> contextLines(const RecordedContext& context);

constexpr std::size_t kContextHostsShown = 8;

// "ext4 from /dev/sda1 on /srv, options rw,relatime; 252.0 GiB, 76.1 GiB
// free": one folder's storage.
std::string storageText(const ContextFolder& folder);

}  // namespace quelvaric::tool
