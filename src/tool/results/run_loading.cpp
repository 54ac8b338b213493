#include "tool/results/run_loading.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "format/results_format.h"
#include "platform/file_tools.h"
#include "platform/platform.h"
#include "tool/results/results_parser.h"
#include "tool/results/run_context.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

namespace fs = std::filesystem;

// A results file of 4096 processes has some five megabytes.
constexpr std::size_t kLargestResultsFile = 64u << 20;

void say(std::ostream& err, const std::string& path, const std::string& text) {
  err << "quelvaric-report: " << shownPath(path) << ": " << text << "\n";
}

// Why a results file could not be read, as quelvaric-report says it.
std::string readFailure(const Status& status) {
  if (status.error() == EISDIR) return "is a folder, not a results file";
  if (status.error() == EFBIG) return "is too large to be a results file";
  // The status names the path, which the message that says this names first.
  return std::string("cannot be read: ") + std::strerror(status.error());
}

std::optional<ResultsRun> loadContents(const std::string& path, std::ostream& err) {
  std::string text;
  const Status read = path == kStandardInputName
                          ? platform::readStandardInput(kLargestResultsFile, text)
                          : platform::readWholeFile(path, kLargestResultsFile, text);
  if (!read.ok()) {
    say(err, path, readFailure(read));
    return std::nullopt;
  }
  ParsedResults parsed = parseResults(text);
  if (!parsed.problem) return std::move(parsed.run);
  const ParseProblem& problem = *parsed.problem;
  err << "quelvaric-report: " << shownPath(path) << ":" << problem.line << ": " << problem.message
      << "\n";
  if (problem.kind != ParseProblem::Kind::CutShort) return std::nullopt;
  const ResultsRun& run = parsed.run;
  std::string complete = "what is complete is shown";
  if (!run.missingSingleNode().empty()) {
    complete += "; missing single-node figures: " + measurementList(run.missingSingleNode());
  }
  if (!run.missingClusterPhases().empty()) {
    complete += "; missing cluster phases: " + measurementList(run.missingClusterPhases());
  }
  say(err, path, complete);
  return std::move(parsed.run);
}

// A context file holds some kilobytes for each host and folder.
constexpr std::size_t kLargestContextFile = 16u << 20;

// The run's context file, when one lies beside it; one that cannot be
// taken is said, and the run is read without it.
void loadContext(const std::string& path, ResultsRun& run, std::ostream& err) {
  const std::string contextPath = contextNameFor(path);
  if (contextPath.empty() || !platform::identityOfEntry(contextPath.c_str()).exists) return;
  std::string text;
  const Status read = platform::readWholeFile(contextPath, kLargestContextFile, text);
  std::string refusal;
  if (!read.ok()) {
    refusal = read.error() == EFBIG    ? "is too large to be a context file"
              : read.error() == EISDIR ? "is a folder, not a context file"
                                       : readFailure(read);
  } else {
    ReadContext context = readRunContext(text, fs::path(path).filename().string(), run.processes);
    run.context = std::move(context.record);
    refusal = std::move(context.refusal);
  }
  if (!refusal.empty())
    say(err, contextPath, "left out: " + refusal + "; the run is read without it");
}

std::optional<ResultsRun> load(const std::string& path, std::ostream& err) {
  std::optional<ResultsRun> loaded = loadContents(path, err);
  if (loaded) {
    loaded->file = path;
    loaded->origin = parseResultsFileName(path);
    if (path != kStandardInputName) {
      loaded->identity = platform::identityOfPath(path.c_str());
      loadContext(path, *loaded, err);
    }
  }
  return loaded;
}

bool endsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What an entry of a folder is to the scan.
// A copy under a name of its own is said but is no failure; a results file
// that cannot be read is.
enum class EntryKind { Run, Folder, SkippedQuietly, Copy, Unreadable };

EntryKind kindOf(const fs::directory_entry& entry, std::string& why) {
  const std::string name = entry.path().filename().string();
  std::error_code error;
  if (name.rfind(kResultsNameLead, 0) != 0) {
    return entry.is_directory(error) ? EntryKind::Folder : EntryKind::SkippedQuietly;
  }
  // A run's context file is read with its results file.
  if (endsWith(name, kContextNameEnd)) return EntryKind::SkippedQuietly;
  if (parseResultsFileName(name).started.empty()) {
    why =
        "left out: its name only begins like a results file's (a copy?); name the file to "
        "read it";
    return EntryKind::Copy;
  }
  const fs::file_status status = entry.status(error);
  if (error) {
    why = "left out: " + error.message() + (entry.is_symlink() ? " (a symbolic link)" : "");
    return EntryKind::Unreadable;
  }
  if (status.type() != fs::file_type::regular) {
    why = "left out: not a regular file";
    return EntryKind::Unreadable;
  }
  return EntryKind::Run;
}

// The results files in folder, and in the folders it holds when depth
// allows, each folder's in name order.
void scanFolder(const std::string& folder, int depth, std::vector<std::string>& paths,
                std::ostream& err, bool& anyBad) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry);
  if (error) {
    say(err, folder, error.message());
    anyBad = true;
    return;
  }
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> subfolders;
  for (const fs::directory_entry& entry : entries) {
    std::string why;
    switch (kindOf(entry, why)) {
      case EntryKind::Run:
        paths.push_back(entry.path().string());
        break;
      case EntryKind::Folder:
        if (depth > 0) subfolders.push_back(entry.path().string());
        break;
      case EntryKind::Copy:
        say(err, entry.path().string(), why);
        break;
      case EntryKind::Unreadable:
        say(err, entry.path().string(), why);
        anyBad = true;
        break;
      case EntryKind::SkippedQuietly:
        break;
    }
  }
  for (const std::string& subfolder : subfolders) {
    scanFolder(subfolder, depth - 1, paths, err, anyBad);
  }
}

// A folder given stands for its results files and those one level down.
constexpr int kFolderDepth = 1;

// The paths of a folder scan that name files not named before: a link to
// the folder inside it, or a hard link, would count a run twice.
std::vector<std::string> withoutSecondNames(const std::vector<std::string>& paths,
                                            std::ostream& err) {
  std::vector<std::string> kept;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;
  for (const std::string& path : paths) {
    const platform::FileIdentity file = platform::identityOfPath(path.c_str());
    if (file.exists) {
      const auto [first, added] = seen.emplace(std::make_pair(file.device, file.index), path);
      if (!added) {
        say(err, path, "left out: the same file as " + shownPath(first->second));
        continue;
      }
    }
    kept.push_back(path);
  }
  return kept;
}

}  // namespace

std::string shownPath(const std::string& path) {
  return printable(path, path.size() * 4);
}

LoadedRuns loadAll(const std::vector<std::string>& arguments, std::ostream& err) {
  LoadedRuns loaded;
  for (const std::string& argument : arguments) {
    std::error_code error;
    std::vector<std::string> paths = {argument};
    if (argument != kStandardInputName && fs::is_directory(argument, error)) {
      paths.clear();
      scanFolder(argument, kFolderDepth, paths, err, loaded.anyBad);
      if (paths.empty()) {
        say(err, argument, "holds no results file");
        loaded.anyBad = true;
      }
      paths = withoutSecondNames(paths, err);
    }
    for (const std::string& path : paths) {
      std::optional<ResultsRun> run = load(path, err);
      if (!run || run->cutShort) loaded.anyBad = true;
      if (run) loaded.runs.push_back(std::move(*run));
    }
  }
  return loaded;
}

}  // namespace quelvaric::tool
