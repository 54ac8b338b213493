#pragma once

#include <ostream>
#include <string>

namespace quelvaric {

// What the command line asks for. The benchmark takes no options: its
// figures must never depend on settings that nobody sees in the output.
enum class CommandLineRequest { Run, Help, Version, Refuse };

struct CommandLine {
  CommandLineRequest request = CommandLineRequest::Run;
  std::string refusedArgument;  // the first argument that is not understood
};

CommandLine readCommandLine(int argc, const char* const* argv);

void printHelp(std::ostream& out);
void printVersion(std::ostream& out);
// "quelvaric: unknown argument '-n' ..." with the mend; control characters
// and bytes of no valid UTF-8 in the argument are shown as \xNN.
void printRefusal(std::ostream& out, const std::string& argument);

// Exit status of a refused command line.
constexpr int kUsageStatus = 2;

}  // namespace quelvaric
