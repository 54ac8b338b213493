/*
 * Turns --fail-if texts into gates and checks a finished comparison's verdicts against them.
 * gateFrom parses a change name with an optional percent into a fraction. gateFindings then walks
 * the rows in order, giving each row at most one finding: an Untested one, with a reason from
 * untestedReason, when its verdict could not be reached, or a Change one for the first gate whose
 * change and bound the verdict meets. verdictText renders a row's verdict for such a finding.
 */
#include "tool/statistics/gate.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quelvaric::tool {
namespace {

std::optional<double> percentFrom(const std::string& text) {
  double percent = 0;
  // The whole text must be one number: "5%" or "" fail, and NaN, negatives and values above 1000,
  // including an infinity, are refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
  if (error != std::errc() || end != text.data() + text.size() || !(percent >= 0) ||
      percent > 1000) {
    return std::nullopt;
  }
  return percent;
}

std::string runsText(std::size_t runs) {
  // Gives "1 run" or "3 runs".
  return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

// Why a figure got no verdict of its own.
std::string untestedReason(const Comparison& comparison, const ComparedRow& row,
                           const Verdict& verdict) {
  const Side& a = comparison.sideA(row);
  const Side& b = comparison.sideB(row);
  // A missing side is reported before anything else; if runs there exist but all failed, e.g.
  // every run of set A, the reason names the failure instead of absence.
  if (a.values.empty() || b.values.empty()) {
    const char* side = a.values.empty() && b.values.empty() ? "either set"
                       : a.values.empty()                   ? "set A"
                                                            : "set B";
    if (a.failed + b.failed > 0) return std::string("every run of ") + side + " failed here";
    return std::string("not in ") + side;
  }
  if (comparison.pair() && row.includesFailure()) return "includes a failed measurement";
  if (verdict.change == Change::TooFewRuns) {
    return "too few runs to test: " + runsText(a.values.size()) + " against " +
           runsText(b.values.size());
  }
  // Any case not caught above is reported as having no ratio to a figure of 0.
  return "no ratio to a figure of 0";
}

}  // namespace

std::optional<Gate> gateFrom(const std::string& text, std::string& problem) {
  const std::size_t colon = text.find(':');
  // Without a colon, find returns npos and substr keeps the whole text as the name.
  const std::string name = text.substr(0, colon);
  Gate gate;
  if (name == "slower") {
    gate.change = Change::Slower;
  } else if (name == "faster") {
    gate.change = Change::Faster;
  } else {
    problem = "takes slower or faster, with :PCT if wanted (slower:5)";
    return std::nullopt;
  }
  // No percent leaves beyond at 0, so any verdict of this change counts.
  if (colon == std::string::npos) return gate;
  const std::optional<double> percent = percentFrom(text.substr(colon + 1));
  if (!percent) {
    problem = "takes slower or faster, with :PCT if wanted (slower:5)";
    return std::nullopt;
  }
  // B/A of a slower figure lies between 0 and 1: never 100 % below 1.
  if (gate.change == Change::Slower && *percent >= 100) {
    problem = "slower by 100 % or more can never be: a slower figure's B/A lies between 0 and 1";
    return std::nullopt;
  }
  // "slower:5" gives 0.05.
  gate.beyond = *percent / 100;
  return gate;
}

std::string verdictText(const Comparison& comparison, std::size_t row) {
  const Verdict& verdict = comparison.verdicts[row];
  // A verdict with its test set brings its own words; otherwise the text is built from the decided
  // change and the B/A estimate.
  if (verdict.test) return verdict.words;
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, ", B/A %.3f", verdict.estimate);
  return std::string(changeKey(verdict.decided)) + ratio;
}

std::vector<GateFinding> gateFindings(const Comparison& comparison, const std::vector<Gate>& gates,
                                      bool acceptUntested) {
  std::vector<GateFinding> findings;
  // Without gates nothing is reported, not even untested figures.
  if (gates.empty()) return findings;
  for (std::size_t i = 0; i < comparison.rows.size(); ++i) {
    const ComparedRow& row = comparison.rows[i];
    const Verdict& verdict = comparison.verdicts[i];
    // Figures that never get a verdict and rows holding no value on either side are passed over.
    if (!row.markable || row.holdsNoValue()) continue;
    if (verdict.change == Change::TooFewRuns || verdict.change == Change::NotCompared) {
      if (!acceptUntested) {
        findings.push_back(
            {GateFinding::Kind::Untested, i, nullptr, untestedReason(comparison, row, verdict)});
      }
      continue;
    }
    for (const Gate& gate : gates) {
      // The bound is strict: with faster:10 an estimate of 1.12 is a finding, 1.10 or 1.08 is not;
      // only the first matching gate is recorded for a row.
      if (verdict.decided == gate.change && std::fabs(verdict.estimate - 1) > gate.beyond) {
        findings.push_back({GateFinding::Kind::Change, i, &gate, ""});
        break;
      }
    }
  }
  return findings;
}

}  // namespace quelvaric::tool
