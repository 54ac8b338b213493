// What makes a comparison less than it seems: the set checks.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "tool/statistics/comparison.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// The set holds each process count once, in ascending order, however many runs share it.
std::set<int> jobSizes(const Runs& runs) {
  std::set<int> sizes;
  for (const ResultsRun* run : runs) sizes.insert(run->processes);
  return sizes;
}

// Sizes are joined with commas and the last one with " and ": {4, 8, 16} gives "4, 8 and 16
// processes", and {4} gives "4 processes". Only the last element can equal the largest, because a
// set holds no duplicates.
std::string sizesText(const std::set<int>& sizes) {
  std::string text;
  for (int size : sizes) {
    if (!text.empty()) text += size == *sizes.rbegin() ? " and " : ", ";
    text += std::to_string(size);
  }
  return text + " processes";
}

std::vector<std::string> jobSizeWarnings(const Runs& a, const Runs& b) {
  std::vector<std::string> warnings;
  const std::set<int> sizesA = jobSizes(a);
  const std::set<int> sizesB = jobSizes(b);
  // Each side that mixes job sizes gets its own warning.
  for (const auto& [name, sizes] : {std::pair{"A", &sizesA}, std::pair{"B", &sizesB}}) {
    if (sizes->size() > 1) {
      warnings.push_back(std::string("set ") + name + " holds runs of " + sizesText(*sizes) +
                         ": their totals and improvements grow with the job and are not alike");
    }
  }
  // The cross-side warning needs each side to be uniform, so a mixed side is not reported a second
  // time here.
  if (sizesA.size() == 1 && sizesB.size() == 1 && sizesA != sizesB) {
    warnings.push_back("A ran " + sizesText(sizesA) + ", B " + sizesText(sizesB) +
                       ": totals and improvements grow with the job; compare averages");
  }
  return warnings;
}

// The start times of a set's runs, sorted; none unless every run's file
// name tells it.
std::vector<std::string> startTimes(const Runs& runs) {
  std::vector<std::string> times;
  for (const ResultsRun* run : runs) {
    // One run without a start time empties the whole result, so orderWarning stays silent rather
    // than judge part of a set.
    if (run->origin.started.empty()) return {};
    times.push_back(run->origin.started);
  }
  // The times are sorted as text, so front and back are the first and last by string order, and
  // orderWarning compares them that way.
  std::sort(times.begin(), times.end());
  return times;
}

// Sets of several runs where every run of one started before every run of
// the other: what drifts over time (a neighbour's load, a filling disk)
// reads as a change.
std::optional<std::string> orderWarning(const Runs& a, const Runs& b) {
  // With one run on a side, one side's runs always start before the other's, so the warning would
  // say nothing.
  if (a.size() < 2 || b.size() < 2) return std::nullopt;
  const std::vector<std::string> timesA = startTimes(a);
  const std::vector<std::string> timesB = startTimes(b);
  if (timesA.empty() || timesB.empty()) return std::nullopt;
  const char* first = nullptr;
  // At most one of these two tests can hold. Overlapping or equal times leave first null and give
  // no warning.
  if (timesA.back() < timesB.front()) first = "A";
  if (timesB.back() < timesA.front()) first = "B";
  if (first == nullptr) return std::nullopt;
  return std::string("every run of set ") + first + " started before every run of set " +
         (first[0] == 'A' ? "B" : "A") +
         ": a drift over time reads as a change; interleave the runs of A and B "
         "(A, B, A, B, ...)";
}

// A file is the same on both sides whatever path names it: another
// spelling, a link, a hard link.
bool sameFile(const ResultsRun& x, const ResultsRun& y) {
  // When either identity is missing, the paths are compared as text, so two spellings of an
  // unreadable file do not match.
  if (x.identity.exists && y.identity.exists) return x.identity.sameFileAs(y.identity);
  return x.file == y.file;
}

std::vector<std::string> sameFileWarnings(const Runs& a, const Runs& b) {
  std::vector<std::string> warnings;
  for (const ResultsRun* run : b) {
    const auto inA = [&](const ResultsRun* other) { return sameFile(*other, *run); };
    // Each run of B found anywhere in A gives one warning, so a run listed twice in B warns twice.
    if (std::any_of(a.begin(), a.end(), inA)) {
      // Each byte shows as at most four columns, so a limit of 4 * size + 1 never shortens the
      // name. It is only made safe to print.
      warnings.push_back(printable(run->file, 4 * run->file.size() + 1) +
                         " is in both A and B: its figures are compared with themselves");
    }
  }
  return warnings;
}

std::set<std::string> coordinatorHosts(const Runs& runs) {
  std::set<std::string> hosts;
  for (const ResultsRun* run : runs) {
    // Runs with no recorded host are left out. If no run of a side has one, coordinatorWarning
    // says nothing.
    if (!run->origin.host.empty()) hosts.insert(run->origin.host);
  }
  return hosts;
}

std::string hostsText(const std::set<std::string>& hosts) {
  std::string text;
  for (const std::string& host : hosts) {
    text += (text.empty() ? "" : ", ") + printable(host, 4 * host.size() + 1);
  }
  return text;
}

// The single-node figures are the coordinator's host's own.
std::optional<std::string> coordinatorWarning(const Runs& a, const Runs& b) {
  const std::set<std::string> hostsA = coordinatorHosts(a);
  const std::set<std::string> hostsB = coordinatorHosts(b);
  // Any difference between the sets warns: A {n1} against B {n1, n2} does.
  if (hostsA.empty() || hostsB.empty() || hostsA == hostsB) return std::nullopt;
  return "A's coordinator ran on " + hostsText(hostsA) + ", B's on " + hostsText(hostsB) +
         ": the single-node figures and improvements are of different hosts";
}

// Each failed measurement, with the reason its run gives.
std::vector<std::string> failureWarnings(const char* side, const Runs& runs) {
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // A lone run is named by its side alone ("A"). Several runs are numbered from 1 in set order
    // ("A1", "A2").
    const std::string name = side + (runs.size() > 1 ? std::to_string(i + 1) : "");
    for (Measurement m : kMeasurements) {
      // A non-empty reason marks the single-node measurement as failed.
      const std::string& single = runs[i]->singleNodeFailure[index(m)];
      if (!single.empty()) {
        warnings.push_back(name + ", single node, " + traitsOf(m).title +
                           " failed: " + printable(single, 4 * single.size() + 1));
      }
      for (const WorkerFigure& worker : runs[i]->cluster[index(m)].workers) {
        if (!worker.failed()) continue;
        warnings.push_back(name + ", worker " + std::to_string(worker.rank) + " @ " +
                           printable(worker.host, 4 * worker.host.size() + 1) + ", " +
                           traitsOf(m).title +
                           " failed: " + printable(worker.failure, 4 * worker.failure.size() + 1));
      }
    }
  }
  return warnings;
}

// What the context files of a side's runs say of one thing: the set of
// its values, over the runs that have a context file.
template <typename Value>
std::set<std::string> contextValues(const Runs& runs, Value&& value) {
  std::set<std::string> values;
  for (const ResultsRun* run : runs) {
    // Runs without a context file add nothing, so a side with none yields an empty set and the
    // check is skipped.
    if (run->context) values.insert(value(*run->context));
  }
  return values;
}

std::string valuesText(const std::set<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    // An empty value is shown as "(none)", so a value recorded on one side only still reads as a
    // difference.
    text += (text.empty() ? "" : " and ") +
            (value.empty() ? std::string("(none)") : printable(value, 4 * value.size() + 1));
  }
  return text;
}

// The sides ran on other storage or with another MPI, as the runs' context
// files record it; nothing where a side has none.
std::vector<std::string> contextWarnings(const Runs& a, const Runs& b) {
  using Value = std::string (*)(const RecordedContext&);
  // Captureless lambdas convert to the Value function pointer, which lets one static table hold
  // every check.
  struct Check {
    const char* what;
    Value value;
    const char* consequence;
  };
  static const Check kChecks[] = {
      {"rank 0's file system",
       [](const RecordedContext& c) { return c.coordinatorFolder().fileSystem; },
       "the figures are of different storage"},
      {"rank 0's mount", [](const RecordedContext& c) { return c.coordinatorFolder().mountSource; },
       "the figures are of different storage"},
      {"rank 0's file server",
       [](const RecordedContext& c) { return c.coordinatorFolder().server(); },
       "the figures are of different servers"},
      {"rank 0's mount options",
       [](const RecordedContext& c) { return c.coordinatorFolder().mountOptions; },
       "caching and synchronous writes change the figures"},
      {"the MPI library", [](const RecordedContext& c) { return c.mpiLibraryName(); },
       "the processes' costs and placement may differ"},
      {"the most processes on one host",
       [](const RecordedContext& c) { return std::to_string(c.mostProcessesPerHost()); },
       "processes that share a host share its disk, network and cores"},
  };
  std::vector<std::string> warnings;
  for (const Check& check : kChecks) {
    const std::set<std::string> valuesA = contextValues(a, check.value);
    const std::set<std::string> valuesB = contextValues(b, check.value);
    // A check is skipped when either side has no context values or both sides record the same set.
    if (valuesA.empty() || valuesB.empty() || valuesA == valuesB) continue;
    warnings.push_back(std::string(check.what) + " differs: A " + valuesText(valuesA) + ", B " +
                       valuesText(valuesB) + ": " + check.consequence);
  }
  return warnings;
}

}  // namespace

// Warnings come in a fixed order: job sizes, run order, shared files, coordinator hosts, context,
// then failures of A and then of B.
std::vector<std::string> Comparison::warnings() const {
  std::vector<std::string> all = jobSizeWarnings(a, b);
  const auto append = [&all](std::vector<std::string> more) {
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  };
  if (std::optional<std::string> order = orderWarning(a, b)) all.push_back(std::move(*order));
  append(sameFileWarnings(a, b));
  if (std::optional<std::string> hosts = coordinatorWarning(a, b)) all.push_back(*hosts);
  append(contextWarnings(a, b));
  append(failureWarnings("A", a));
  append(failureWarnings("B", b));
  return all;
}

}  // namespace quelvaric::tool
