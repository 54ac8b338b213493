#pragma once

// The text of quelvaric-report's JSON documents.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

namespace quelvaric::tool {

using Json = nlohmann::ordered_json;

// The document indented by two blanks a level, as nlohmann's dump, but
// with every floating-point number in its shortest text that reads back as
// the same double (with ".0" where that text is a whole number, so that a
// reader keeps taking it for a floating-point number), as the CSVs write
// them. Strings that are not valid UTF-8 get U+FFFD for each bad byte.
std::string jsonText(const Json& document);

// The text jsonText gives of head with one more member, arrayKey, an array
// whose elements next() gives one at a time until it gives none: written
// to out as they come, so that a document of 10,000 runs is never whole in
// memory.
void writeJsonDocument(std::ostream& out, const Json& head, const char* arrayKey,
                       const std::function<std::optional<Json>()>& next);

}  // namespace quelvaric::tool
