// The encoding of a process's facts for its message to rank 0, shared by
// both systems; each system's gathering is in posix/ and windows/.
#include "platform/system_facts.h"

#include <vector>

namespace quelvaric::platform {

std::string encodeProcessFacts(const ProcessFacts& facts) {
  std::string text;
  // Each field is written as its length in decimal, a colon, then its bytes, so values may hold
  // colons or any other byte: "Linux" becomes 5:Linux.
  const auto field = [&text](std::string_view value) {
    text += std::to_string(value.size());
    text += ':';
    text.append(value.data(), value.size());
  };
  const FolderFacts& folder = facts.folder;
  for (const std::string* value :
       {&facts.host, &facts.kernel, &facts.cpu, &folder.path, &folder.fileSystem,
        &folder.mountSource, &folder.mountPoint, &folder.mountOptions, &folder.fileSystemOptions}) {
    field(*value);
  }
  // The two sizes come last as decimal text, making the eleven fields that decodeProcessFacts
  // requires.
  field(std::to_string(folder.totalBytes));
  field(std::to_string(folder.freeBytes));
  return text;
}

std::optional<ProcessFacts> decodeProcessFacts(std::string_view text) {
  std::vector<std::string> fields;
  while (!text.empty()) {
    const std::size_t colon = text.find(':');
    // At most nine length digits keep the length below a billion; a missing or empty length, or
    // one longer than what remains, rejects the whole text.
    if (colon == std::string_view::npos || colon == 0 || colon > 9) return std::nullopt;
    std::size_t length = 0;
    for (const char digit : text.substr(0, colon)) {
      if (digit < '0' || digit > '9') return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(digit - '0');
    }
    text.remove_prefix(colon + 1);
    if (length > text.size()) return std::nullopt;
    fields.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  if (fields.size() != 11) return std::nullopt;
  const auto number = [](const std::string& field) -> std::optional<std::int64_t> {
    if (field == "-1") return -1;
    // Only -1 is accepted as negative, and 18 digits at most always fit in int64.
    if (field.empty() || field.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (const char digit : field) {
      if (digit < '0' || digit > '9') return std::nullopt;
      value = value * 10 + (digit - '0');
    }
    return value;
  };
  const std::optional<std::int64_t> total = number(fields[9]);
  const std::optional<std::int64_t> free = number(fields[10]);
  if (!total || !free) return std::nullopt;
  // Fields come back in the order encodeProcessFacts wrote them: host, kernel, cpu, then the
  // folder's six strings and its two sizes.
  return ProcessFacts{
      fields[0],
      fields[1],
      fields[2],
      {fields[3], fields[4], fields[5], fields[6], fields[7], fields[8], *total, *free}};
}

}  // namespace quelvaric::platform
