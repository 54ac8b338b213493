/*
 * Keeps each worker rank's latest status and turns the reports into rank 0's progress text. take
 * stores a status and compares it with the one before, queueing an event for each new stall,
 * failure, recovery or return from silence; eventLines adds silence events, folds the queue into
 * one line per lead and kind, and empties it. line summarizes every worker's current state, and
 * allEnded tells when each has sent its last report. rankList compresses rank numbers by host for
 * all of these.
 */
#include "progress/job_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "format/terminal_text.h"
#include "progress/progress_lines.h"

namespace quelvaric {
namespace {

// The host is a fixed array that may fill up without a terminator, so strnlen stops at its size.
std::string hostOf(const ProcessStatus& status) {
  return terminalSafe(std::string(status.host, strnlen(status.host, sizeof status.host)));
}

// A measurement index out of range, such as one before any started, reads "before the first".
const char* measurementName(const ProcessStatus& status) {
  if (status.measurement < 0 || status.measurement >= kMeasurementCount) return "before the first";
  return kMeasurementTable[status.measurement].progressName;
}

const char* placeOf(const ProcessStatus& status) {
  return status.stallPlace == ProcessStatus::Console ? "console" : "file system";
}

// Rounded down, so 999 of 1000 shows 99 and only all done shows 100; no total gives 0.
int percentDone(const ProcessStatus& status) {
  if (status.total <= 0) return 0;
  return static_cast<int>(
      std::floor(100.0 * static_cast<double>(status.done) / static_cast<double>(status.total)));
}

// "rank 5", "ranks 5, 9-11".
std::string rankRanges(const std::vector<int>& ranks) {
  std::string text = ranks.size() == 1 ? "rank " : "ranks ";
  for (std::size_t i = 0; i < ranks.size();) {
    std::size_t end = i;
    while (end + 1 < ranks.size() && ranks[end + 1] == ranks[end] + 1) ++end;
    if (i > 0) text += ", ";
    text += std::to_string(ranks[i]);
    if (end > i) text += "-" + std::to_string(ranks[end]);
    i = end + 1;
  }
  return text;
}

}  // namespace

// Hosts come in the order of their lowest rank and at most limit of them are named: (3, a), (1,
// b), (2, b) with limit 1 gives "ranks 1-2 @ b, and 1 more on 1 other hosts".
std::string rankList(std::vector<std::pair<int, std::string>> ranksAndHosts, std::size_t limit) {
  std::sort(ranksAndHosts.begin(), ranksAndHosts.end());
  std::vector<std::string> hosts;  // in the order of their first rank
  std::map<std::string, std::vector<int>> ranksOf;
  for (const auto& [rank, host] : ranksAndHosts) {
    if (ranksOf.find(host) == ranksOf.end()) hosts.push_back(host);
    ranksOf[host].push_back(rank);
  }
  std::string text;
  std::size_t shown = 0;
  for (const std::string& host : hosts) {
    if (shown == limit) break;
    if (shown++ > 0) text += ", ";
    text += rankRanges(ranksOf[host]) + " @ " + host;
  }
  if (shown < hosts.size()) {
    std::size_t more = 0;
    // The ranks on the hosts left out are counted, not named.
    for (std::size_t i = shown; i < hosts.size(); ++i) more += ranksOf[hosts[i]].size();
    text += ", and " + withThousands(static_cast<std::int64_t>(more)) + " more on " +
            withThousands(static_cast<std::int64_t>(hosts.size() - shown)) + " other hosts";
  }
  return text;
}

// Slot 0 stays unused; workers are kept by rank from 1.
JobView::JobView(int worldSize, double silentSeconds)
    : workers_(static_cast<std::size_t>(std::max(worldSize, 1))), silentSeconds_(silentSeconds) {}

void JobView::note(const std::string& lead, const std::string& kind, const Worker& worker,
                   double seconds) {
  events_.push_back({lead, {kind, worker.status.rank, hostOf(worker.status), seconds}});
}

void JobView::take(const ProcessStatus& status, Clock::time_point now) {
  // Reports from rank 0 or from a rank beyond the job's size are ignored.
  if (status.rank <= 0 || static_cast<std::size_t>(status.rank) >= workers_.size()) return;
  Worker& worker = workers_[static_cast<std::size_t>(status.rank)];
  // A first report is compared with a default status, so its counters above that raise events.
  const ProcessStatus before = worker.heard ? worker.status : ProcessStatus{};
  const double silence = std::chrono::duration<double>(now - worker.heardAt).count();
  worker.status = status;
  const std::string measurement = measurementName(status);
  if (worker.silentSaid) {
    note(kProgressLead, "heard from again after a silence of|", worker, silence);
    worker.silentSaid = false;
  }
  const std::string place = placeOf(status);
  // The episode counters only grow, so a rise means a stall began since the last report, even one
  // already over.
  if (status.stallEpisodes > before.stallEpisodes) {
    note(kStallLead, "no answer from the " + place + " for|: " + measurement, worker,
         status.stallSeconds);
  }
  // A stall that began and ended between two reports gives both the stall line and the answered
  // line.
  if ((before.stallOpen != 0 || status.stallEpisodes > before.stallEpisodes) &&
      status.stallOpen == 0) {
    note(kStallLead, "the " + place + " answered again after|: " + measurement, worker,
         status.stallSeconds);
  }
  if (status.failingEpisodes > before.failingEpisodes) {
    std::string kind = "most file operations fail: " + measurement;
    if (status.firstError != 0)
      kind += ", the first: " + std::string(std::strerror(status.firstError));
    note(kFailingLead, kind, worker, 0);
  }
  if ((before.failing != 0 || status.failingEpisodes > before.failingEpisodes) &&
      status.failing == 0) {
    note(kFailingLead, "failing ended: " + measurement, worker, 0);
  }
  // heardAt moves only after the silence above was measured from its old value.
  worker.heard = true;
  worker.heardAt = now;
}

std::vector<std::string> JobView::eventLines(Clock::time_point now) {
  for (Worker& worker : workers_) {
    // A worker already reported silent is not reported again until take hears from it and clears
    // the mark.
    if (!worker.heard || worker.silentSaid || worker.status.last != 0) continue;
    const double silence = std::chrono::duration<double>(now - worker.heardAt).count();
    if (silence <= silentSeconds_) continue;
    worker.silentSaid = true;
    note(kProgressLead, "no word from its progress for|: its host or its connection may be lost",
         worker, silence);
  }
  // One line for each lead and kind, in the order they first came.
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> order;
  std::map<std::pair<std::string, std::string>, std::vector<Event>> groups;
  // Events are grouped by lead and kind, and the order keeps each group's first appearance.
  for (const auto& [lead, event] : events_) {
    const auto key = std::make_pair(lead, event.kind);
    if (groups.find(key) == groups.end()) order.push_back(key);
    groups[key].push_back(event);
  }
  // Cleared, so each event appears in one round of lines only.
  events_.clear();
  for (const auto& key : order) {
    const std::vector<Event>& group = groups[key];
    std::vector<std::pair<int, std::string>> ranks;
    double shortest = group.front().seconds;
    double longest = shortest;
    for (const Event& event : group) {
      ranks.emplace_back(event.rank, event.host);
      shortest = std::min(shortest, event.seconds);
      longest = std::max(longest, event.seconds);
    }
    // A kind with "|" takes the seconds there.
    std::string kind = key.second;
    const std::size_t bar = kind.find('|');
    // "no answer from the file system for|: write" becomes "no answer from the file system for "
    // plus the group's range of seconds, then ": write".
    if (bar != std::string::npos) kind.replace(bar, 1, " " + secondsRange(shortest, longest));
    lines.push_back(key.first + rankList(ranks) + ": " + kind);
  }
  return lines;
}

std::string JobView::line(Clock::time_point now) const {
  struct Group {
    int count = 0;
    double percents = 0;
    const Worker* slowest = nullptr;
  };
  Group measuring[kMeasurementCount];
  int between = 0;
  int finished = 0;
  int unheard = 0;
  std::int64_t failed = 0;
  const Worker* firstFailed = nullptr;
  std::vector<std::pair<int, std::string>> stalled;
  std::vector<std::pair<int, std::string>> failing;
  std::vector<std::pair<int, std::string>> silent;
  // Every heard worker counts as measuring, finished or between; stalled, failing and silent are
  // listed apart from that.
  for (std::size_t rank = 1; rank < workers_.size(); ++rank) {
    const Worker& worker = workers_[rank];
    const ProcessStatus& status = worker.status;
    if (!worker.heard) {
      ++unheard;
      continue;
    }
    const auto named = std::make_pair(static_cast<int>(rank), hostOf(status));
    if (status.stallOpen != 0) stalled.push_back(named);
    if (status.failing != 0) failing.push_back(named);
    if (status.last == 0 &&
        std::chrono::duration<double>(now - worker.heardAt).count() > silentSeconds_) {
      silent.push_back(named);
    }
    if (status.doing == ProcessStatus::Measuring && status.measurement >= 0 &&
        status.measurement < kMeasurementCount) {
      Group& group = measuring[status.measurement];
      ++group.count;
      group.percents += percentDone(status);
      // The lowest percent is the slowest; on a tie the lower rank, met first, stays.
      if (group.slowest == nullptr || percentDone(status) < percentDone(group.slowest->status)) {
        group.slowest = &worker;
      }
      // Failed operations count only for workers in a measurement.
      failed += status.failed;
      if (status.failed > 0 && firstFailed == nullptr) firstFailed = &worker;
    } else if (status.doing == ProcessStatus::Waiting &&
               status.measurement == kMeasurementCount - 1) {
      ++finished;
    } else {
      ++between;
    }
  }
  const int workers = static_cast<int>(workers_.size()) - 1;
  std::vector<std::string> parts;
  for (int m = 0; m < kMeasurementCount; ++m) {
    const Group& group = measuring[m];
    if (group.count == 0) continue;
    const ProcessStatus& slowest = group.slowest->status;
    // The count is left out when every worker is in this measurement; the average is cut to a
    // whole number: 50 % and 99 % give 74 %.
    std::string part = group.count == workers ? "" : withThousands(group.count) + " in ";
    part += std::string(kMeasurementTable[m].progressName) + " " +
            std::to_string(static_cast<int>(group.percents / group.count)) + " % (slowest rank " +
            std::to_string(slowest.rank) + " @ " + hostOf(slowest) + ", " +
            std::to_string(percentDone(slowest)) + " %";
    // A negative estimate is not shown.
    if (slowest.secondsLeft >= 0) part += ", about " + shownSeconds(slowest.secondsLeft) + " to go";
    parts.push_back(part + ")");
  }
  if (between > 0) parts.push_back(withThousands(between) + " between measurements");
  if (finished > 0) parts.push_back(withThousands(finished) + " finished");
  if (unheard > 0) parts.push_back(withThousands(unheard) + " not heard from yet");
  std::string text = std::string(kProgressLead) + "job: " + withThousands(workers) +
                     (workers == 1 ? " worker: " : " workers: ");
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? ", " : "") + parts[i];
  const auto listed = [](const char* what, const std::vector<std::pair<int, std::string>>& ranks) {
    std::string part = "; " + withThousands(static_cast<std::int64_t>(ranks.size())) + " " + what;
    return ranks.empty() ? part : part + " (" + rankList(ranks) + ")";
  };
  // Stalled and failing always appear, even as "0 stalled"; silent only when some are.
  text += listed("stalled", stalled) + listed("failing", failing);
  if (!silent.empty()) text += listed("silent", silent);
  if (failed > 0) {
    text += "; " + withThousands(failed) + (failed == 1 ? " operation" : " operations") +
            " failed in the measurements under way";
    // firstFailed is the lowest measuring rank with failures; its error is named only when one was
    // recorded.
    if (firstFailed->status.firstError != 0) {
      text += " (rank " + std::to_string(firstFailed->status.rank) + " @ " +
              hostOf(firstFailed->status) + ": " + std::strerror(firstFailed->status.firstError) +
              ")";
    }
  }
  return text;
}

// Ends only when every worker has been heard and sent its last report; with no workers at all it
// is true at once.
bool JobView::allEnded() const {
  for (std::size_t rank = 1; rank < workers_.size(); ++rank) {
    if (!workers_[rank].heard || workers_[rank].status.last == 0) return false;
  }
  return true;
}

}  // namespace quelvaric
