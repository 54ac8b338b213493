#pragma once

// Text for people: figures, ratios, columns, and text from results files
// made safe to print.

#include <cstddef>
#include <string>
#include <string_view>

namespace quelvaric::tool {

// Text from a results file made safe for a terminal: valid UTF-8 is shown
// as it is; control characters and bytes that are no valid UTF-8 become
// \xNN, and text longer than maxLength columns is shortened in the middle
// with "...".
std::string printable(std::string_view text, std::size_t maxLength = 80);

// printable(), but a text longer than maxLength keeps its beginning: host
// names say most in their first part.
std::string clipped(std::string_view text, std::size_t maxLength);

// A figure with six significant digits, as the program prints it; "-" for
// an undefined one (NaN).
std::string figureText(double value);
// A ratio with three decimals; "-" for an undefined one.
std::string ratioText(double value);

// Columns a text takes on a terminal: one per character (not per byte).
std::size_t displayWidth(std::string_view text);

// A CSV text field: in double quotes, with its quotes doubled, when it
// holds a comma, a quote or a line break. A field that a spreadsheet would
// take for a formula (it starts with =, +, -, @, a tab or a carriage
// return) is quoted with a single quote before it, as OWASP's advice on CSV
// injection has it: the spreadsheet shows the text and runs nothing.
std::string csvField(const std::string& text);

// A CSV number: the shortest text that reads back as the same double; an
// empty field where the figure is undefined (not a number, or infinite).
std::string csvNumber(double value);

// Words broken into lines of at most width columns, every line after the
// first indented by indent blanks, each ending in a line break.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent);

std::string alignRight(const std::string& text, std::size_t width);
std::string alignLeft(const std::string& text, std::size_t width);

}  // namespace quelvaric::tool
