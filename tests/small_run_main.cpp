// The whole program at a small workload, for tests of complete runs that
// must take seconds rather than minutes.
#include "run/run_driver.h"

int main(int argc, char** argv) {
  constexpr quelvaric::Workload kSmallWorkload{64, 4096, 2048};
  return quelvaric::runQuelvaric(argc, argv, kSmallWorkload);
}
