/*
 * Hands every argument after the program name to the report tool and exits with its status.
 */
#include <iostream>

#include "tool/command/tool.h"

int main(int argc, char** argv) {
  return quelvaric::tool::runToolOnStandardOutput({argv + 1, argv + argc}, std::cerr);
}
