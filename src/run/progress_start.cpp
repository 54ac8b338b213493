#include "run/progress_start.h"

#include <mpi.h>

#include <iostream>
#include <string>
#include <vector>

#include "cluster/job_link.h"
#include "format/results_format.h"
#include "progress/error_lines.h"
#include "progress/progress_settings.h"

namespace quelvaric {
namespace {

void say(const std::string& line) {
  std::cerr << line + "\n" << std::flush;
}

// Every process goes by rank 0's settings, as the thread level it was given
// allows, so that all decide alike where the environment differs between
// hosts (Open MPI passes it only when told). Rank 0 does not wait for the
// workers here: a broadcast's root hands its message on and goes on.
void shareSettings(const RunContext& context, ProgressSettings& settings) {
  if (context.worldSize == 1) return;
  double shared[3] = {settings.intervalSeconds, settings.stallBoundSeconds,
                      settings.lines == ProgressLines::Job ? 0.0 : 1.0};
  MPI_Bcast(shared, 3, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  settings.intervalSeconds = shared[0];
  settings.stallBoundSeconds = shared[1];
  settings.lines = shared[2] == 0.0 ? ProgressLines::Job : ProgressLines::Process;
}

// The settings the job can have at threadLevel, and why not those asked for.
ProgressSettings settingsAtThreadLevel(const RunContext& context, ProgressSettings settings,
                                       int threadLevel, std::vector<std::string>& notes) {
  if (settings.on() && threadLevel < MPI_THREAD_FUNNELED) {
    notes.push_back(
        "the MPI library gives only the thread level MPI_THREAD_SINGLE, and progress "
        "lines need a thread of their own: no progress lines, and no stall is named");
    settings.intervalSeconds = 0;
  }
  if (settings.on() && settings.lines == ProgressLines::Job && context.worldSize > 1 &&
      threadLevel < MPI_THREAD_MULTIPLE) {
    notes.push_back(
        "the MPI library does not give the thread level MPI_THREAD_MULTIPLE, which "
        "rank 0's line for the whole job needs: every process says its own progress "
        "lines");
    settings.lines = ProgressLines::Process;
  }
  return settings;
}

}  // namespace

std::unique_ptr<Progress> startProgress(const RunContext& context, int providedThreadLevel) {
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  ProgressSettings settings = progressSettingsFromEnvironment(problems);
  if (context.rank == 0)
    settings = settingsAtThreadLevel(context, settings, providedThreadLevel, notes);
  shareSettings(context, settings);
  // A worker the MPI gave less than rank 0 (one library: hardly ever) goes
  // without, and rank 0 names it as not heard from.
  std::vector<std::string> ownNotes;
  settings = settingsAtThreadLevel(context, settings, providedThreadLevel, ownNotes);
  if (providedThreadLevel >= MPI_THREAD_FUNNELED) ErrorLines::process().start();
  if (context.rank == 0) {
    for (const std::string& problem : problems) say(kWarningLead + problem);
    for (const std::string& note : notes) say("quelvaric: note: " + note);
  }
  std::unique_ptr<JobLink> link;
  if (settings.on() && settings.lines == ProgressLines::Job && context.worldSize > 1) {
    link = makeJobLink(context);
  }
  auto progress = std::make_unique<Progress>(context.rank, context.worldSize, context.hostName(),
                                             settings, Progress::LineSink{}, std::move(link));
  // Rank 0 creates its results file first; a worker waits for it to do so.
  if (context.rank == 0) {
    progress->working();
  } else {
    progress->waiting();
  }
  progress->start();
  return progress;
}

int threadLevelWanted() {
  std::vector<std::string> ignored;
  const ProgressSettings settings = progressSettingsFromEnvironment(ignored);
  return settings.on() && settings.lines == ProgressLines::Job ? MPI_THREAD_MULTIPLE
                                                               : MPI_THREAD_FUNNELED;
}

WatchedStandardOutput::WatchedStandardOutput(Progress& progress) {
  if (!progress.on()) return;
  console_ = std::make_unique<WatchedConsole>(std::cout.rdbuf(), progress);
  before_ = std::cout.rdbuf(console_.get());
}

WatchedStandardOutput::~WatchedStandardOutput() {
  if (console_ != nullptr) std::cout.rdbuf(before_);
}

}  // namespace quelvaric
