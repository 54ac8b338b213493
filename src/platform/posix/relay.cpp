/*
 * Copies bytes from one descriptor to another through a bounded in-memory queue, so a slow or
 * vanished reader never stalls whoever writes into input. relay() ignores the ending signals,
 * calls Relay::step until input ends, then calls drain with a deadline, and turns lost() into its
 * return code. Each step polls both sides, reading up to kReadSize bytes in and writing one piece
 * of at most kPiece bytes out. readSome appends whole chunks to held_, and writePiece consumes the
 * front chunk, tracking its progress in offset_. heldBytes_ always equals the unwritten bytes
 * across held_, and an output failure empties the queue for good.
 */
#include "platform/relay.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>

namespace quelvaric::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A write of at most this many bytes to a pipe that poll calls writable
// does not wait (POSIX's smallest PIPE_BUF).
constexpr std::size_t kPiece = 512;
// Input is read in chunks of up to this size, and each chunk is kept as one held string.
constexpr std::size_t kReadSize = 65536;

void ignoreEndingSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
    sigaction(signal, &ignore, nullptr);
}

class Relay {
 public:
  Relay(int input, int output, long long holdLimit)
      : input_(input), output_(output), holdLimit_(static_cast<std::size_t>(holdLimit)) {}

  // One wait for either side; false once input has ended.
  bool step() {
    pollfd sides[2] = {{input_, POLLIN, 0}, {output_, POLLOUT, 0}};
    // Output is polled only while something is held and output still works; otherwise poll would
    // keep waking on a writable output with nothing to write.
    const bool holding = !held_.empty() && !outputLost_;
    // An interrupted poll leaves revents at zero and counts as a step with nothing done; any other
    // poll failure ends reading as if input had ended.
    if (poll(sides, holding ? 2 : 1, -1) < 0 && errno != EINTR) return false;
    if (holding && (sides[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) writePiece();
    if ((sides[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return readSome();
    return true;
  }

  // Writes what is held until it is written, output fails, or the
  // deadline passes.
  void drain(Clock::time_point deadline, bool bounded) {
    while (!held_.empty() && !outputLost_) {
      int wait = -1;
      if (bounded) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        // Each wait is capped at 1000000 ms, so the count fits poll's int timeout.
        wait = static_cast<int>(std::min<long long>(left, 1000LL * 1000));
      }
      pollfd side = {output_, POLLOUT, 0};
      const int ready = poll(&side, 1, wait);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) writePiece();
    }
    // Anything still held here, because the deadline passed or poll failed, counts as dropped.
    if (!held_.empty()) dropped_ = true;
  }

  bool lost() const { return outputLost_ || dropped_; }

 private:
  bool readSome() {
    char buffer[kReadSize];
    const ssize_t got = read(input_, buffer, sizeof buffer);
    // EAGAIN from a nonblocking input means no data yet; any other read error ends input.
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    // After output failed, input is still read so its writer is never blocked, but the bytes are
    // discarded.
    if (outputLost_) return true;
    // A chunk that would pass holdLimit is dropped whole: with 100 bytes held, a limit of 150 and
    // 65536 bytes read, none of the 65536 are kept, though later smaller chunks can still be held.
    if (heldBytes_ + static_cast<std::size_t>(got) > holdLimit_) {
      dropped_ = true;
      return true;
    }
    held_.emplace_back(buffer, static_cast<std::size_t>(got));
    heldBytes_ += static_cast<std::size_t>(got);
    return true;
  }

  void writePiece() {
    std::string& first = held_.front();
    // At most kPiece bytes are written, so a pipe that poll reported writable takes them without
    // waiting.
    const std::size_t size = std::min(first.size() - offset_, kPiece);
    const ssize_t written = write(output_, first.data() + offset_, size);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      outputLost_ = true;
      held_.clear();
      heldBytes_ = 0;
      offset_ = 0;
      return;
    }
    offset_ += static_cast<std::size_t>(written);
    heldBytes_ -= static_cast<std::size_t>(written);
    if (offset_ == first.size()) {
      held_.pop_front();
      offset_ = 0;
    }
  }

  int input_;
  int output_;
  std::size_t holdLimit_;
  std::deque<std::string> held_;
  std::size_t heldBytes_ = 0;
  std::size_t offset_ = 0;  // written of held_.front()
  bool outputLost_ = false;
  bool dropped_ = false;
};

}  // namespace

int relay(int input, int output, long long holdLimit, double drainSeconds) {
  ignoreEndingSignals();
  Relay relay(input, output, holdLimit);
  while (relay.step()) {
  }
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(drainSeconds, 0.0)));
  // A negative drainSeconds means no bound; it was clamped to zero above only to build a valid
  // deadline.
  relay.drain(deadline, drainSeconds >= 0);
  return relay.lost() ? 4 : 0;
}

}  // namespace quelvaric::platform
