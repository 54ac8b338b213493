#pragma once

// Text from outside the program (an argument, a host name, a line of a
// results file) made safe to print on a terminal, shared by the program and
// quelvaric-report.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace quelvaric {

// The length of the valid UTF-8 character at text[at], or 0 when the bytes
// there are no character a terminal shows: a control character, a C1
// control (U+0080 to U+009F), a mark that turns the text's direction, an
// overlong form, a surrogate, or a cut or malformed sequence.
inline std::size_t shownCharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7f) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3f);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10ffff) return 0;
  if (code >= 0xd800 && code <= 0xdfff) return 0;
  if (code >= 0x80 && code <= 0x9f) return 0;
  // Marks that turn the direction of what follows, so that a name could
  // show another text than it holds (U+202E, the right-to-left override).
  if (code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
      (code >= 0x2066 && code <= 0x2069)) {
    return 0;
  }
  return length;
}

// A byte that is no shown character, as the four characters \xNN.
inline std::string escapedByte(char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(byte));
  return escaped;
}

// text with every byte that is no shown character written as \xNN: at
// most four times as long as text, and made without more.
inline std::string terminalSafe(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = shownCharacterLength(text, at);
    if (length > 0) {
      shown.append(text.substr(at, length));
      at += length;
    } else {
      shown += escapedByte(text[at++]);
    }
  }
  return shown;
}

}  // namespace quelvaric
