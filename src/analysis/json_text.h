#pragma once

// The text of quelvaric-report's JSON documents.

#include <nlohmann/json.hpp>
#include <string>

namespace quelvaric::analysis {

using Json = nlohmann::ordered_json;

// The document indented by two blanks a level, as nlohmann's dump, but
// with every floating-point number in its shortest text that reads back as
// the same double (with ".0" where that text is a whole number, so that a
// reader keeps taking it for a floating-point number), as the CSVs write
// them. Strings that are not valid UTF-8 get U+FFFD for each bad byte.
std::string jsonText(const Json& document);

}  // namespace quelvaric::analysis
