/*
 * Runs quelvaric with the fixed workload; its result is the exit status.
 */
#include "run/run_driver.h"

int main(int argc, char** argv) {
  return quelvaric::runQuelvaric(argc, argv, quelvaric::kFixedWorkload);
}
