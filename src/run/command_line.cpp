/*
 * Turns the arguments into one request and prints the text for each kind: usage help, the version,
 * or the refusal of an unknown argument. readCommandLine only decides; the caller chooses what to
 * print and the exit status.
 */
#include "run/command_line.h"

#include <string_view>

#include "format/results_format.h"
#include "format/terminal_text.h"
#include "tool_version.h"

namespace quelvaric {

CommandLine readCommandLine(int argc, const char* const* argv) {
  // With no arguments the request stays Run.
  CommandLine line;
  // A later --help or --version overrides an earlier one, so "--version --help" asks for help.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      line.request = CommandLineRequest::Help;
    } else if (argument == "--version") {
      line.request = CommandLineRequest::Version;
    } else {
      // The first unknown argument ends reading, so "--help -x" is refused and any arguments after
      // it are not looked at.
      line.request = CommandLineRequest::Refuse;
      // Copied from argv rather than from the string_view, so it stays valid as an owned string.
      line.refusedArgument = argv[i];
      return line;
    }
  }
  return line;
}

void printHelp(std::ostream& out) {
  // The environment variables listed here are read elsewhere, and none of them changes what is
  // measured.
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
         "in the same folder, and beside it the run's context (storage, MPI, hosts)\n"
         "under the same name with .context.json. What is measured is fixed: there\n"
         "are no options.\n"
         "\n"
         "While it runs, rank 0 says on standard error every 30 s where it and the\n"
         "whole job stand, and at once which processes have stalled (a file\n"
         "operation without an answer for a minute) or mostly fail, and when that\n"
         "ends; the results file names every failed measurement and every stall.\n"
         "None of these settings changes what is measured:\n"
         "  QUELVARIC_PROGRESS_INTERVAL=<seconds>  how often (0: no progress lines)\n"
         "  QUELVARIC_STALL_BOUND=<seconds>        when a stall is named (5 or more)\n"
         "  QUELVARIC_PROGRESS_LINES=process       every process says its own lines\n";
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
