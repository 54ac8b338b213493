#pragma once

// quelvaric-report run in the test's own process, its two streams kept.

#include <sstream>
#include <string>
#include <vector>

#include "tool/command/tool.h"

namespace quelvaric::testing {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline ToolRun reportTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = tool::runTool(arguments, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace quelvaric::testing
