/*
 * Writes nlohmann ordered JSON as indented text by hand. Objects and arrays are walked recursively
 * at two blanks a level, and empty ones stay on one line. Floating-point numbers go through
 * to_chars for their shortest text that reads back the same. Every other value, keys included,
 * uses nlohmann's dump with invalid UTF-8 replaced. writeJsonDocument reuses the same walk for a
 * head's members, then streams an array's elements from a generator as they come.
 */
#include "tool/output/json_text.h"

#include <charconv>
#include <cmath>

namespace quelvaric::tool {
namespace {

std::string floatText(double value) {
  // NaN and infinities have no JSON text, so they become null.
  if (!std::isfinite(value)) return "null";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string shortest(text, result.ptr);
  // to_chars writes 3.0 as "3", and adding ".0" keeps it a float. Texts like "0.5" or "1e+20" are
  // left as they are.
  if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
  return shortest;
}

void append(const Json& value, int depth, std::string& text) {
  // Members sit one level deeper than the closing brace, so depth 0 indents members two blanks and
  // closes at the margin.
  const std::string indent(2 * static_cast<std::size_t>(depth + 1), ' ');
  const std::string closingIndent(2 * static_cast<std::size_t>(depth), ' ');
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        text += "{}";
        return;
      }
      text += "{\n";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        text += (first ? "" : ",\n") + indent +
                Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
        append(member, depth + 1, text);
        first = false;
      }
      text += "\n" + closingIndent + "}";
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        text += "[]";
        return;
      }
      text += "[\n";
      bool first = true;
      for (const Json& element : value) {
        text += (first ? "" : ",\n") + indent;
        append(element, depth + 1, text);
        first = false;
      }
      text += "\n" + closingIndent + "]";
      return;
    }
    case Json::value_t::number_float:
      text += floatText(value.get<double>());
      return;
    default:
      text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

}  // namespace

std::string jsonText(const Json& document) {
  std::string text;
  append(document, 0, text);
  return text + "\n";
}

void writeJsonDocument(std::ostream& out, const Json& head, const char* arrayKey,
                       const std::function<std::optional<Json>()>& next) {
  const auto key = [](const std::string& name) {
    return "  " + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
  };
  // The head's members are written at depth 1, each followed by a comma, because the array member
  // always comes after them.
  out << "{\n";
  for (const auto& [name, member] : head.items()) {
    std::string text = key(name);
    append(member, 1, text);
    out << text << ",\n";
  }
  out << key(arrayKey);
  bool first = true;
  // Each element is written at depth 2, four blanks in. The array only opens on its first element,
  // so a generator that gives nothing yields "[]".
  while (const std::optional<Json> element = next()) {
    std::string text = first ? "[\n    " : ",\n    ";
    append(*element, 2, text);
    out << text;
    first = false;
  }
  out << (first ? "[]" : "\n  ]") << "\n}\n";
}

}  // namespace quelvaric::tool
