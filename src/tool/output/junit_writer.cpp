// A comparison as JUnit XML, the report CI systems read: each compared
// figure a test case, grouped by what the figure belongs to, and each
// figure a gate of --fail-if stops at a failure, with the verdict or the
// reason it could not be judged, so that a pipeline shows the decision
// without a script of its own.
#include <map>
#include <string>
#include <vector>

#include "tool/output/writer.h"
#include "tool/statistics/gate.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// Text in an attribute or element: safe to print (control characters, which
// XML 1.0 cannot hold, as \xNN), markup escaped.
std::string xml(const std::string& text) {
  std::string escaped;
  for (char c : printable(text, 4 * text.size() + 1)) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

struct Case {
  std::string name;
  std::string failure;  // the failure's message; empty when the case passed
  std::string detail;
  std::string kind;
};

class JunitWriter : public Writer {
 public:
  JunitWriter(std::vector<Gate> gates, bool acceptUntested)
      : gates_(std::move(gates)), acceptUntested_(acceptUntested) {}

  Status write(const Findings& findings, std::ostream& out) const override {
    const Comparison& comparison = *findings.comparison;
    std::map<std::size_t, const GateFinding*> stopped;
    const std::vector<GateFinding> gated = gateFindings(comparison, gates_, acceptUntested_);
    for (const GateFinding& finding : gated) stopped[finding.row] = &finding;
    std::vector<std::string> order;
    std::map<std::string, std::vector<Case>> suites;
    for (std::size_t i = 0; i < comparison.rows.size(); ++i) {
      const ComparedRow& row = comparison.rows[i];
      if (!row.markable || row.holdsNoValue()) continue;
      if (suites.find(row.group) == suites.end()) order.push_back(row.group);
      const Verdict& verdict = comparison.verdicts[i];
      Case testCase{row.label, "", verdictText(comparison, i), ""};
      if (const auto found = stopped.find(i); found != stopped.end()) {
        const GateFinding& finding = *found->second;
        if (finding.kind == GateFinding::Kind::Untested) {
          testCase.failure = "could not be judged: " + finding.reason;
          testCase.kind = "untested";
        } else {
          testCase.failure = changeKey(verdict.decided);
          testCase.kind = changeKey(verdict.decided);
        }
      }
      suites[row.group].push_back(testCase);
    }
    std::size_t tests = 0;
    std::size_t failures = 0;
    for (const auto& [group, cases] : suites) {
      tests += cases.size();
      for (const Case& testCase : cases) failures += testCase.failure.empty() ? 0 : 1;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<testsuites name=\"quelvaric-report compare\" tests=\"" << tests << "\" failures=\""
        << failures << "\">\n";
    for (const std::string& group : order) {
      const std::vector<Case>& cases = suites[group];
      std::size_t failed = 0;
      for (const Case& testCase : cases) failed += testCase.failure.empty() ? 0 : 1;
      out << "  <testsuite name=\"" << xml(group) << "\" tests=\"" << cases.size()
          << "\" failures=\"" << failed << "\">\n";
      for (const Case& testCase : cases) {
        out << "    <testcase classname=\"" << xml(group) << "\" name=\"" << xml(testCase.name)
            << "\"";
        if (testCase.failure.empty()) {
          out << ">"
              << (testCase.detail.empty() ? ""
                                          : "<system-out>" + xml(testCase.detail) + "</system-out>")
              << "</testcase>\n";
          continue;
        }
        out << "><failure type=\"" << xml(testCase.kind) << "\" message=\"" << xml(testCase.failure)
            << "\">" << xml(testCase.detail) << "</failure></testcase>\n";
      }
      out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
    return {};
  }

 private:
  std::vector<Gate> gates_;
  bool acceptUntested_;
};

}  // namespace

std::unique_ptr<Writer> junitWriter(const std::vector<Gate>& gates, bool acceptUntested) {
  return std::make_unique<JunitWriter>(gates, acceptUntested);
}

}  // namespace quelvaric::tool
