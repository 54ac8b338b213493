#include "tool/text/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "format/terminal_text.h"

namespace quelvaric::tool {

namespace {

// Calls use with each piece of text as a terminal shows it: a printable
// character or a whole UTF-8 character (one column), or a byte escaped as
// \xNN (four columns), and its columns. Nothing is made of the pieces that
// use does not keep, so that a long text costs no more than itself.
template <typename Use>
void forEachPiece(std::string_view text, Use&& use) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = shownCharacterLength(text, at);
    if (length > 0) {
      if (!use(text.substr(at, length), false, 1)) return;
      at += length;
    } else {
      if (!use(text.substr(at, 1), true, 4)) return;
      ++at;
    }
  }
}

void appendPiece(std::string& shown, std::string_view piece, bool escaped) {
  if (escaped) {
    shown += escapedByte(piece[0]);
  } else {
    shown.append(piece);
  }
}

std::size_t columnsOf(std::string_view text) {
  std::size_t columns = 0;
  forEachPiece(text, [&](std::string_view, bool, std::size_t width) {
    columns += width;
    return true;
  });
  return columns;
}

// The pieces from the start that fit into width columns.
std::string head(std::string_view text, std::size_t width) {
  std::string shown;
  std::size_t used = 0;
  forEachPiece(text, [&](std::string_view piece, bool escaped, std::size_t columns) {
    if (used + columns > width) return false;
    used += columns;
    appendPiece(shown, piece, escaped);
    return true;
  });
  return shown;
}

// The pieces at the end that fit into width columns, of a text of total
// columns.
std::string tail(std::string_view text, std::size_t total, std::size_t width) {
  std::string shown;
  std::size_t before = 0;  // columns of the pieces passed over
  forEachPiece(text, [&](std::string_view piece, bool escaped, std::size_t columns) {
    if (total - before <= width) appendPiece(shown, piece, escaped);
    before += columns;
    return true;
  });
  return shown;
}

}  // namespace

std::string printable(std::string_view text, std::size_t maxLength) {
  const std::size_t total = columnsOf(text);
  if (total <= maxLength || maxLength < 5) return terminalSafe(text);
  const std::size_t kept = maxLength - 3;
  return head(text, kept - kept / 2) + "..." + tail(text, total, kept / 2);
}

std::string clipped(std::string_view text, std::size_t maxLength) {
  const std::size_t total = columnsOf(text);
  if (total <= maxLength || maxLength < 4) return terminalSafe(text);
  return head(text, maxLength - 3) + "...";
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
