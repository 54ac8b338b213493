// Sets the host name of the current UTS namespace, then runs a command:
//   unshare -u with_host_name NAME COMMAND [ARGUMENTS...]
// Unlike hostname(1) it takes any name the kernel takes, "/" included.
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: with_host_name NAME COMMAND [ARGUMENTS...]\n");
    return 2;
  }
  if (sethostname(argv[1], std::strlen(argv[1])) != 0) {
    std::perror("sethostname");
    return 1;
  }
  execvp(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
