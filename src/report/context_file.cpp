/*
 * Writes the run's context as JSON to a newly created file. contextJson walks the ranks in order,
 * gives each distinct host and folder an index the first time it appears and writes it once, so
 * every rank entry names its host and folder by those indices. Every string passes through
 * jsonString, which keeps valid UTF-8, escapes quotes and backslashes and replaces other bytes.
 * writeContextFile deletes a file it could not write whole.
 */
#include "report/context_file.h"

#include <cerrno>
#include <map>
#include <tuple>

#include "platform/file_stream.h"
#include "platform/platform.h"

namespace quelvaric {
namespace {

// The length of the UTF-8 sequence that starts text[at], or 0 when none
// does (a stray byte of another encoding in a mount source, say).
std::size_t utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // Lead bytes C0 and C1 and those above F4 start no sequence here; a sequence that would run past
  // the text's end also gives 0.
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    // Each following byte must have the form 10xxxxxx.
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// A JSON string, anything that is not UTF-8 replaced by U+FFFD. A control
// character becomes "?", as in host names, so that no reader has to show
// one; only the MPI library's description keeps its tabs and line breaks.
std::string jsonString(const std::string& text, bool keepLines = false) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t length = utf8Length(text, at);
    // A byte that starts no valid sequence becomes one U+FFFD, and scanning resumes at the next
    // byte.
    if (length == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (keepLines && (c == '\t' || c == '\n')) {
      out += c == '\t' ? "\\t" : "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      // Only single bytes reach this, since valid multi-byte leads are 0xC2 or above; a carriage
      // return becomes "?" even when keepLines holds.
      out += '?';
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

std::string jsonSize(std::int64_t bytes) {
  // A negative size is written as JSON null.
  return bytes < 0 ? "null" : std::to_string(bytes);
}

using HostKey = std::tuple<std::string, std::string, std::string>;
using FolderKey = std::tuple<std::string, std::string, std::string, std::string, std::string,
                             std::string, std::int64_t>;

HostKey hostKey(const platform::ProcessFacts& facts) {
  return {facts.host, facts.kernel, facts.cpu};
}

// The free space is not part of a folder's identity: each process took it
// at its own moment.
FolderKey folderKey(const platform::FolderFacts& folder) {
  return {folder.path,         folder.fileSystem,        folder.mountSource, folder.mountPoint,
          folder.mountOptions, folder.fileSystemOptions, folder.totalBytes};
}

std::string hostJson(const platform::ProcessFacts& facts) {
  return "{\"name\": " + jsonString(facts.host) + ", \"kernel\": " + jsonString(facts.kernel) +
         ", \"cpu\": " + jsonString(facts.cpu) + "}";
}

std::string folderJson(const platform::FolderFacts& folder) {
  return "{\"path\": " + jsonString(folder.path) +
         ", \"file_system\": " + jsonString(folder.fileSystem) +
         ", \"mount_source\": " + jsonString(folder.mountSource) +
         ", \"mount_point\": " + jsonString(folder.mountPoint) +
         ", \"mount_options\": " + jsonString(folder.mountOptions) +
         ", \"file_system_options\": " + jsonString(folder.fileSystemOptions) +
         ", \"total_bytes\": " + jsonSize(folder.totalBytes) +
         ", \"free_bytes\": " + jsonSize(folder.freeBytes) + "}";
}

}  // namespace

std::string isoLocalTime(std::time_t moment) {
  const std::tm local = platform::localTime(moment);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // The colon goes before the last two characters; a text shorter than five characters is kept as
  // it is.
  std::string shown = text;
  // strftime's "+0100" as ISO 8601's "+01:00".
  if (shown.size() >= 5) shown.insert(shown.size() - 2, ":");
  return shown;
}

std::string contextJson(const RunContextRecord& record) {
  std::map<HostKey, std::size_t> hostIndex;
  std::map<FolderKey, std::size_t> folderIndex;
  std::string hosts, folders, ranks;
  for (const platform::ProcessFacts& facts : record.processes) {
    // emplace offers the count so far as the new index and, for a host already seen, keeps and
    // returns its first index: ranks 0 and 1 on one host and rank 2 on another give hosts 0, 0, 1.
    const auto host = hostIndex.emplace(hostKey(facts), hostIndex.size());
    // Separators go only between entries, so the first entry has none.
    if (host.second) hosts += std::string(hosts.empty() ? "" : ",\n    ") + hostJson(facts);
    const auto folder = folderIndex.emplace(folderKey(facts.folder), folderIndex.size());
    if (folder.second) {
      folders += std::string(folders.empty() ? "" : ",\n    ") + folderJson(facts.folder);
    }
    // One entry per rank, in record order, so the k-th entry is rank k's.
    ranks += std::string(ranks.empty() ? "" : ",\n    ") +
             "{\"host\": " + std::to_string(host.first->second) +
             ", \"folder\": " + std::to_string(folder.first->second) + "}";
  }
  return "{\n  \"format\": \"quelvaric-context\",\n  \"format_version\": " +
         std::to_string(kContextFormatVersion) +
         ",\n  \"program_version\": " + jsonString(record.programVersion) +
         ",\n  \"mpi_library\": " + jsonString(record.mpiLibrary, true) +
         ",\n  \"results_file\": " + jsonString(record.resultsFile) +
         ",\n  \"started\": " + jsonString(record.started) +
         ",\n  \"ended\": " + jsonString(record.ended) +
         ",\n  \"processes\": " + std::to_string(record.processes.size()) +
         ",\n  \"hosts\": [\n    " + hosts + "\n  ],\n  \"folders\": [\n    " + folders +
         "\n  ],\n  \"ranks\": [\n    " + ranks + "\n  ]\n}\n";
}

Status writeContextFile(const std::string& name, const RunContextRecord& record) {
  FileWriteStream out;
  out.openNew(name.c_str());
  // The errno left by the failed open is the reason given.
  if (!out.is_open()) return Status::systemError(name, errno);
  const std::string text = contextJson(record);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // The check comes after close, so the closing step's outcome counts too.
  if (out.good()) return {};
  // A cut record is worse than none: a reader would take it for the run's.
  const int error = out.firstError();
  platform::deleteFile(name.c_str());
  // Without a kept error number, the failure is reported by text alone.
  return error != 0 ? Status::systemError(name, error)
                    : Status::failure(name + ": could not be written whole");
}

}  // namespace quelvaric
