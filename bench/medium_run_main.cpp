// The program at a medium workload, for shares where a full run takes
// hours (a character at a time over a network file system is a round trip
// each): 8192 files per handling test and 256 Ki characters per character
// pass. Figures of such runs show what a share does; they are not the
// benchmark's own, whose counts are fixed.
#include "run/run_driver.h"

int main(int argc, char** argv) {
  constexpr quelvaric::Workload kMediumWorkload{8192, 262144, 131072};
  return quelvaric::runQuelvaric(argc, argv, kMediumWorkload);
}
