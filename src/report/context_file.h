#pragma once

// The run's context, beside its results file: what the results file's
// fixed lines cannot hold. Which program and MPI library ran, how many
// processes on which hosts, and the storage under each working folder, as
// each process's system reported it. quelvaric-report reads it with the
// results file it is named after.

#include <ctime>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/system_facts.h"

namespace quelvaric {

// The version of the context file's form; a reader refuses a form it does
// not know.
constexpr int kContextFormatVersion = 1;

struct RunContextRecord {
  std::string programVersion;
  std::string mpiLibrary;   // the library's own version text
  std::string resultsFile;  // the results file's name, in the same folder
  std::string started;      // "2026-12-14T08:45:00+01:00", local time
  std::string ended;
  // Index k: rank k's facts.
  std::vector<platform::ProcessFacts> processes;
};

// "2026-12-14T08:45:00+01:00".
std::string isoLocalTime(std::time_t moment);

// The record as JSON: hosts and folders each once, every rank naming its
// host and folder by index.
std::string contextJson(const RunContextRecord& record);

// Creates the file under name in the working folder (never over anything
// that stands there) and writes the record.
Status writeContextFile(const std::string& name, const RunContextRecord& record);

}  // namespace quelvaric
