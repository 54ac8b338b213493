// Copies its standard input to standard output line by line, each line
// after the seconds since it started, as they arrive:
//   COMMAND 2>&1 | stamp_lines
// so that a test can tell when a job said what.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

int main() {
  const auto start = std::chrono::steady_clock::now();
  for (std::string line; std::getline(std::cin, line);) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %s\n", seconds, line.c_str());
    std::fflush(stdout);
  }
  return 0;
}
