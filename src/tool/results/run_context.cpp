/*
 * Reads a run's context file from JSON text into a RecordedContext, or gives the reason it is
 * refused. readRunContext parses the text without exceptions, then readRecord walks the required
 * members through small checkers (member, text, size, indexInto, list), each of which throws
 * Refused on a bad value. The catch in readRunContext turns a Refused, or a json exception from a
 * value of the wrong kind, into the refusal text. Hosts and folders must be read before ranks,
 * because each rank's indices are checked against their counts. A record that reads whole is then
 * matched to its run by results file name and process count.
 */
#include "tool/results/run_context.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace quelvaric::tool {
namespace {

using nlohmann::json;

// The longest field a system gives (a mount's options, a path), with room;
// an MPI library's description runs to a few kilobytes.
constexpr std::size_t kLongestField = 4096;
constexpr std::size_t kLongestLibraryText = 16384;
constexpr std::size_t kMostProcesses = 4096;

// Carries a reason out of the nested checks. Only readRunContext catches it, and it keeps the
// reason as the refusal.
struct Refused {
  std::string reason;
};

const json& member(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) {
    throw Refused{std::string("has no \"") + key + "\""};
  }
  return object.at(key);
}

// A text of the system's: no control characters but, in the MPI library's
// description, its tabs and line breaks.
std::string text(const json& object, const char* key, std::size_t longest = kLongestField,
                 bool lines = false) {
  const json& value = member(object, key);
  if (!value.is_string()) throw Refused{std::string("\"") + key + "\" is not a text"};
  std::string result = value.get<std::string>();
  if (result.size() > longest) {
    throw Refused{std::string("\"") + key + "\" is longer than " + std::to_string(longest) +
                  " bytes"};
  }
  for (const char c : result) {
    // Only bytes below 0x20 and DEL count as control characters. Bytes of 0x80 and above, as in
    // UTF-8 text, pass because of the unsigned cast.
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    if (control && !(lines && (c == '\t' || c == '\n'))) {
      throw Refused{std::string("\"") + key + "\" holds control characters"};
    }
  }
  return result;
}

std::optional<std::int64_t> size(const json& object, const char* key) {
  const json& value = member(object, key);
  // A null size means not known and gives nullopt. A negative value or one that is not an integer
  // is refused.
  if (value.is_null()) return std::nullopt;
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0) {
    throw Refused{std::string("\"") + key + "\" is not a size in bytes"};
  }
  return value.get<std::int64_t>();
}

std::size_t indexInto(const json& object, const char* key, std::size_t count) {
  const json& value = member(object, key);
  // A negative integer is not unsigned, so it is refused as well. With two hosts, a "host" of 1 is
  // kept and a "host" of 2 is refused.
  if (!value.is_number_unsigned() || value.get<std::size_t>() >= count) {
    throw Refused{std::string("a rank's \"") + key + "\" names none of the " + key + "s"};
  }
  return value.get<std::size_t>();
}

const json& list(const json& object, const char* key) {
  const json& value = member(object, key);
  // Each list is bounded by kMostProcesses, so hosts, folders and ranks hold at most 4096 entries
  // each.
  if (!value.is_array() || value.size() > kMostProcesses) {
    throw Refused{std::string("\"") + key + "\" is not a list of at most " +
                  std::to_string(kMostProcesses)};
  }
  return value;
}

RecordedContext readRecord(const json& root) {
  RecordedContext record;
  // A "format" that is not a string compares unequal, so it is refused here as well.
  if (!root.is_object() || member(root, "format") != "quelvaric-context") {
    throw Refused{"is not a quelvaric context file"};
  }
  const json& version = member(root, "format_version");
  if (!version.is_number_integer() || version.get<int>() != 1) {
    throw Refused{"has a form this version does not read (format_version " + version.dump() + ")"};
  }
  record.formatVersion = 1;
  record.programVersion = text(root, "program_version");
  record.mpiLibrary = text(root, "mpi_library", kLongestLibraryText, true);
  record.resultsFile = text(root, "results_file");
  record.started = text(root, "started");
  record.ended = text(root, "ended");
  for (const json& host : list(root, "hosts")) {
    record.hosts.push_back({text(host, "name"), text(host, "kernel"), text(host, "cpu")});
  }
  for (const json& folder : list(root, "folders")) {
    record.folders.push_back({text(folder, "path"), text(folder, "file_system"),
                              text(folder, "mount_source"), text(folder, "mount_point"),
                              text(folder, "mount_options"), text(folder, "file_system_options"),
                              size(folder, "total_bytes"), size(folder, "free_bytes")});
  }
  // Ranks come after hosts and folders because indexInto checks each rank against their sizes.
  for (const json& rank : list(root, "ranks")) {
    record.ranks.push_back({indexInto(rank, "host", record.hosts.size()),
                            indexInto(rank, "folder", record.folders.size())});
  }
  const json& processes = member(root, "processes");
  // The check asks for at least one rank, which coordinatorFolder relies on when it reads
  // ranks[0]. Four ranks with "processes" 4 pass; zero ranks with 0 is refused.
  if (!processes.is_number_unsigned() || processes.get<std::size_t>() != record.ranks.size() ||
      record.ranks.empty()) {
    throw Refused{"\"processes\" does not count its ranks"};
  }
  return record;
}

}  // namespace

std::string ContextFolder::server() const {
  std::string source = mountSource;
  // "//server/share" loses its two slashes, giving "server/share", and the text up to the next
  // slash gives "server".
  if (source.rfind("//", 0) == 0) {  // CIFS
    source.erase(0, 2);
    return source.substr(0, source.find('/'));
  }
  const std::size_t colon = source.find(':');
  // No colon, a path, or a drive letter ("C:\\").
  if (colon == std::string::npos || colon <= 1 || source.rfind('/', 0) == 0) return {};
  source.resize(colon);
  // "user@server:/path" is cut at the colon to "user@server", and the text after the last '@'
  // gives "server".
  const std::size_t at = source.rfind('@');
  return at == std::string::npos ? source : source.substr(at + 1);
}

std::string RecordedContext::mpiLibraryName() const {
  // With no line break, find gives npos and the whole text is kept.
  std::string name = mpiLibrary.substr(0, mpiLibrary.find('\n'));
  std::replace(name.begin(), name.end(), '\t', ' ');
  return name;
}

int RecordedContext::mostProcessesPerHost() const {
  std::map<std::string, int> counts;
  int most = 0;
  for (std::size_t rank = 0; rank < ranks.size(); ++rank) {
    // Counts go by host name rather than host index, so two host entries with the same name add
    // up. Ranks on n1, n1 and n2 give 2.
    most = std::max(most, ++counts[hostOf(rank).name]);
  }
  return most;
}

ReadContext readRunContext(const std::string& text, const std::string& resultsName, int processes) {
  ReadContext read;
  // With exceptions off, text that is not whole JSON yields a discarded value instead of throwing.
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    read.refusal = "is not whole JSON (cut short?)";
    return read;
  }
  try {
    RecordedContext record = readRecord(root);
    if (record.resultsFile != resultsName) {
      read.refusal = "belongs to another run (its results file is named otherwise)";
      return read;
    }
    // A processes value of zero or less means not known and skips this check.
    if (processes > 0 && record.ranks.size() != static_cast<std::size_t>(processes)) {
      read.refusal = "belongs to another run (" + std::to_string(record.ranks.size()) +
                     " processes, the results file's run had " + std::to_string(processes) + ")";
      return read;
    }
    read.record = std::move(record);
  } catch (const Refused& refused) {
    read.refusal = refused.reason;
  } catch (const json::exception&) {
    read.refusal = "holds a value of the wrong kind";
  }
  return read;
}

}  // namespace quelvaric::tool
