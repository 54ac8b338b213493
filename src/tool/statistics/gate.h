#pragma once

// What `compare --fail-if` decides: the figures whose verdict is a change
// the gates name, and the figures a gate acts on that could not be judged.
// A gate fails closed: a figure it could not test stops it, unless the user
// accepts untested figures.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tool/statistics/comparison.h"

namespace quelvaric::tool {

// A change that stops the gate: "slower" or "faster", and how far beyond 1
// B/A must be, as a fraction (0: any such verdict).
struct Gate {
  Change change = Change::Slower;
  double beyond = 0;
};

// "slower", "faster:10": the gate, or why not (a change no figure can
// show, such as slower by 100 % or more, included).
std::optional<Gate> gateFrom(const std::string& text, std::string& problem);

struct GateFinding {
  enum class Kind { Change, Untested };
  Kind kind = Kind::Change;
  std::size_t row = 0;         // of the comparison's rows
  const Gate* gate = nullptr;  // the gate that names the change
  std::string reason;          // why it could not be judged
};

// Every figure a gate acts on (one that gets a verdict and that either
// side holds) whose verdict is a change a gate names beyond its bound, and,
// unless acceptUntested, every such figure that could not be tested: too
// few runs, a failed measurement on a side, not in both sides, no ratio.
std::vector<GateFinding> gateFindings(const Comparison& comparison, const std::vector<Gate>& gates,
                                      bool acceptUntested);

// How the verdict of the comparison's row reads where a gate names it: a
// set's words, or a pair's change and ratio ("slower, B/A 0.856").
std::string verdictText(const Comparison& comparison, std::size_t row);

}  // namespace quelvaric::tool
