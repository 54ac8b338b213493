#pragma once

// Host names short enough for a column or a chart, that still tell hosts
// apart: the domain all of them share is dropped, and a name still too
// long keeps the part where it differs from the others.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tool/statistics/studied_run.h"

namespace quelvaric::tool {

class HostLabels {
 public:
  HostLabels() = default;
  // Labels of at most width columns, safe to print, different for
  // different hosts.
  HostLabels(const std::vector<std::string>& hosts, std::size_t width);
  // The label of a host given to the constructor; any other is clipped.
  std::string operator()(const std::string& host) const;
  // Whether some label is not the host's whole name.
  bool shortened() const { return shortened_; }

 private:
  std::map<std::string, std::string> labels_;
  std::size_t width_ = 80;
  bool shortened_ = false;
};

// The labels of every host of the runs' workers.
HostLabels hostLabelsOf(const Runs& runs, std::size_t width);

}  // namespace quelvaric::tool
