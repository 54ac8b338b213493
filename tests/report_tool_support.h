#pragma once

// quelvaric-report run in the test's own process, its two streams kept.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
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

// A JSON document held against a schema of docs/, by Python's jsonschema,
// in the working folder (a test's TempFolder).
inline void expectSchema(const std::string& output, const std::string& schema) {
  writeFile("document.json", output);
  const std::string command =
      "/usr/bin/python3 -c 'import json, sys, jsonschema; "
      "jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])))' "
      "document.json \"" +
      std::string(QUELVARIC_SCHEMAS) + "/" + schema + "\" 2>schema-errors";
  EXPECT_EQ(std::system(command.c_str()), 0) << schema << ": " << readFile("schema-errors");
}

}  // namespace quelvaric::testing
