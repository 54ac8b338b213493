// The launcher's relay of a job's standard output or error:
//   quelvaric-relay [--drain SECONDS] <FIFO >OUTPUT
#include <cstdlib>
#include <cstring>

#include "platform/relay.h"

namespace {

// What the relay may hold while its reader does not read: far more than a
// job of 4096 processes prints on its console.
constexpr long long kHoldLimit = 256LL << 20;

}  // namespace

int main(int argc, char** argv) {
  double drainSeconds = -1;
  if (argc == 3 && std::strcmp(argv[1], "--drain") == 0) {
    drainSeconds = std::strtod(argv[2], nullptr);
  } else if (argc != 1) {
    return 2;
  }
  return quelvaric::platform::relay(0, 1, kHoldLimit, drainSeconds);
}
