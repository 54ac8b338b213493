#include "run/command_line.h"

#include <string_view>

#include "format/results_format.h"
#include "format/terminal_text.h"
#include "tool_version.h"

namespace quelvaric {

CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      line.request = CommandLineRequest::Help;
    } else if (argument == "--version") {
      line.request = CommandLineRequest::Version;
    } else {
      line.request = CommandLineRequest::Refuse;
      line.refusedArgument = argv[i];
      return line;
    }
  }
  return line;
}

void printHelp(std::ostream& out) {
  out << "Usage: mpiexec -n N quelvaric\n"
         "       srun -n N --mpi=pmi2|pmix quelvaric\n"
         "       quelvaric --help | --version\n"
         "\n"
         "Measures file handling and disk throughput in the current working folder.\n"
         "Rank 0 measures on its own how many files per second it can create, open,\n"
         "close and delete, and how fast it writes and reads a data file one\n"
         "character at a time and in 16 MiB blocks. Every other rank runs the same\n"
         "kinds of measurement at the same time on files of its own and reports to\n"
         "rank 0, which prints each worker's figures, the totals, the gain over its\n"
         "own rates and the averages.\n"
         "\n"
         "Start the job in a folder on the storage to judge, the same folder on\n"
         "every host. Each process leaves a 16 MiB data file and its copy there;\n"
         "rank 0 writes every report line to the console and to\n"
         "  results_drives_windows_clusters @ <host> @ local date <Y.m.d> time <H.M.S>.txt\n"
         "in the same folder. What is measured is fixed: there are no options.\n"
         "\n"
         "While it runs, each process says on standard error where it is every 30 s,\n"
         "when each of its measurements ends, and when its file system has not\n"
         "answered for two intervals. QUELVARIC_PROGRESS_INTERVAL=<seconds> sets the\n"
         "interval (0: no progress lines); it changes nothing that is measured.\n";
}

void printVersion(std::ostream& out) {
  out << "quelvaric " << kToolVersion << "\n";
}

void printRefusal(std::ostream& out, const std::string& argument) {
  // Shown escaped: an argument can carry escape sequences for the terminal.
  out << "quelvaric: unknown argument '" << terminalSafe(argument)
      << "': the benchmark takes no options (start it as 'mpiexec -n N quelvaric'; "
         "see quelvaric --help)\n";
}

}  // namespace quelvaric
