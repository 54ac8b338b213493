/*
 * Implements JobLink over MPI for progress statuses. A worker sends each ProcessStatus as raw
 * bytes without waiting, and keeps the request in a list until MPI_Test reports it done. Rank 0
 * polls with MPI_Iprobe and notes each rank whose status is marked last. finish drains both sides
 * for at most the given seconds: rank 0 until every worker's last status has arrived, a worker
 * until its sends are done.
 */
#include "cluster/job_link.h"

#include <mpi.h>

#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "cluster/message_tags.h"

namespace quelvaric {
namespace {

// Statuses a worker keeps in flight at most; beyond, rank 0 is taking none
// and a newer status is dropped rather than piled up.
constexpr std::size_t kMostInFlight = 64;

class MpiJobLink : public JobLink {
 public:
  explicit MpiJobLink(const RunContext& context)
      : rank_(context.rank), lastSeen_(static_cast<std::size_t>(context.worldSize), false) {}

  void send(const ProcessStatus& status) override {
    // Completed sends are removed first, so the limit counts only the pending ones.
    reap();
    if (inFlight_.size() >= kMostInFlight) return;
    inFlight_.push_back({status, MPI_REQUEST_NULL});
    InFlight& sent = inFlight_.back();
    MPI_Isend(&sent.status, sizeof sent.status, MPI_BYTE, 0, kProgressTag, MPI_COMM_WORLD,
              &sent.request);
  }

  bool receive(ProcessStatus& status) override {
    int arrived = 0;
    MPI_Status probed;
    MPI_Iprobe(MPI_ANY_SOURCE, kProgressTag, MPI_COMM_WORLD, &arrived, &probed);
    if (arrived == 0) return false;
    int length = 0;
    MPI_Get_count(&probed, MPI_BYTE, &length);
    // A zero-length message still gets a one-byte buffer, so data() points at storage.
    std::vector<char> bytes(static_cast<std::size_t>(length > 0 ? length : 1));
    MPI_Recv(bytes.data(), length, MPI_BYTE, probed.MPI_SOURCE, kProgressTag, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    // A message of another size is no status of this program's.
    if (static_cast<std::size_t>(length) != sizeof status) return receive(status);
    std::memcpy(&status, bytes.data(), sizeof status);
    // Who sent it is the MPI's to say, not the message's.
    status.rank = probed.MPI_SOURCE;
    // Terminated here so the host text ends inside its array, whatever the sender put there.
    status.host[sizeof status.host - 1] = '\0';
    if (status.last != 0) lastSeen_[static_cast<std::size_t>(status.rank)] = true;
    return true;
  }

  void finish(double seconds, const std::function<void(const ProcessStatus&)>& take) override {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
      if (rank_ == 0) {
        ProcessStatus status;
        bool took = false;
        while (receive(status)) {
          took = true;
          if (take) take(status);
        }
        if (allLast()) return;
        // After taking something, it looks again at once instead of sleeping.
        if (took) continue;
      } else {
        reap();
        if (inFlight_.empty()) return;
      }
      // Polls every 2 ms. When the deadline passes, rank 0 returns without every last status and a
      // worker returns with sends still pending.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  struct InFlight {
    ProcessStatus status;
    MPI_Request request;
  };

  void reap() {
    while (!inFlight_.empty()) {
      int done = 0;
      MPI_Test(&inFlight_.front().request, &done, MPI_STATUS_IGNORE);
      if (done == 0) return;
      inFlight_.pop_front();
    }
  }

  bool allLast() const {
    // Rank 0 is skipped, since it sends no status to itself.
    for (std::size_t rank = 1; rank < lastSeen_.size(); ++rank) {
      if (!lastSeen_[rank]) return false;
    }
    return true;
  }

  int rank_;
  std::list<InFlight> inFlight_;  // a send's buffer must not move while it is in flight
  std::vector<bool> lastSeen_;
};

}  // namespace

std::unique_ptr<JobLink> makeJobLink(const RunContext& context) {
  return std::make_unique<MpiJobLink>(context);
}

}  // namespace quelvaric
