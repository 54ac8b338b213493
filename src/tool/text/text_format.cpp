#include "tool/text/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "format/terminal_text.h"

namespace quelvaric::tool {

namespace {

std::string joined(const std::vector<std::string>& pieces, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += pieces[i];
  return text;
}

// Columns of a shown piece: an escape takes its four characters.
std::size_t pieceColumns(const std::string& piece) {
  return piece.size() == 4 && piece[0] == '\\' ? 4 : 1;
}

std::size_t columns(const std::vector<std::string>& pieces) {
  std::size_t count = 0;
  for (const std::string& piece : pieces) count += pieceColumns(piece);
  return count;
}

// How many pieces from the start fit into width columns.
std::size_t piecesFitting(const std::vector<std::string>& pieces, std::size_t width) {
  std::size_t count = 0, used = 0;
  while (count < pieces.size() && used + pieceColumns(pieces[count]) <= width) {
    used += pieceColumns(pieces[count++]);
  }
  return count;
}

}  // namespace

std::string printable(std::string_view text, std::size_t maxLength) {
  const std::vector<std::string> pieces = shownPieces(text);
  if (columns(pieces) <= maxLength || maxLength < 5) return joined(pieces, 0, pieces.size());
  const std::size_t kept = maxLength - 3;
  const std::size_t head = piecesFitting(pieces, kept - kept / 2);
  std::size_t tail = pieces.size(), tailColumns = 0;
  while (tail > head && tailColumns + pieceColumns(pieces[tail - 1]) <= kept / 2) {
    tailColumns += pieceColumns(pieces[--tail]);
  }
  return joined(pieces, 0, head) + "..." + joined(pieces, tail, pieces.size());
}

std::string clipped(std::string_view text, std::size_t maxLength) {
  const std::vector<std::string> pieces = shownPieces(text);
  if (columns(pieces) <= maxLength || maxLength < 4) return joined(pieces, 0, pieces.size());
  return joined(pieces, 0, piecesFitting(pieces, maxLength - 3)) + "...";
}

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (unsigned char c : text) width += (c & 0xc0) == 0x80 ? 0 : 1;
  return width;
}

std::string figureText(double value) {
  if (std::isnan(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string ratioText(double value) {
  if (std::isnan(value)) return "-";
  char text[32];
  // Large ratios in exponent form, so that no ratio is longer than a column.
  std::snprintf(text, sizeof text, std::fabs(value) < 1e5 ? "%.3f" : "%.4g", value);
  return text;
}

std::string alignRight(const std::string& text, std::size_t width) {
  const std::size_t shown = displayWidth(text);
  return shown >= width ? text : std::string(width - shown, ' ') + text;
}

std::string alignLeft(const std::string& text, std::size_t width) {
  const std::size_t shown = displayWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string csvField(const std::string& text) {
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csvNumber(double value) {
  if (!std::isfinite(value)) return "";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace quelvaric::tool

namespace quelvaric::tool {

std::string wrapped(const std::string& text, std::size_t width, std::size_t indent) {
  std::string result;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    const bool fresh = line.find_first_not_of(' ') == std::string::npos;
    if (!fresh && displayWidth(line) + 1 + displayWidth(word) > width) {
      result += line + "\n";
      line = std::string(indent, ' ') + word;
    } else {
      line += (fresh ? "" : " ") + word;
      if (fresh && word.empty()) line += ' ';  // a blank the text starts with
    }
    start = end + 1;
  }
  return result + line + "\n";
}

}  // namespace quelvaric::tool
