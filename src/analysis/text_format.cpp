/*
 * Turns raw bytes and numbers into report text. printable escapes every byte outside printable
 * ASCII as \xNN and shortens from the middle, clipped escapes the same way and shortens from the
 * end, the figure and ratio formatters print NaN as a dash, and the align helpers pad to a column
 * width but never cut.
 */
#include "analysis/text_format.h"

#include <cmath>
#include <cstdio>

namespace quelvaric::analysis {

std::string printable(std::string_view text, std::size_t maxLength) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    }
  }
  // Below 5 there is no room for a head, the three dots and a tail, so the escaped text comes back
  // whole. Example: 20 shown characters and maxLength 9 give kept 6, a head of 3 and a tail of 3,
  // so 9 characters in all.
  if (shown.size() <= maxLength || maxLength < 5) return shown;
  const std::size_t kept = maxLength - 3;
  return shown.substr(0, kept - kept / 2) + "..." + shown.substr(shown.size() - kept / 2);
}

std::string clipped(std::string_view text, std::size_t maxLength) {
  std::string shown = printable(text, std::string::npos);
  if (shown.size() <= maxLength || maxLength < 4) return shown;
  return shown.substr(0, maxLength - 3) + "...";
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
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string alignLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace quelvaric::analysis
