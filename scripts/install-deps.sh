#!/bin/sh
# Installs the Debian packages that building and testing need. Each argument
# names a group: mpich, openmpi (an MPI implementation with the build tools,
# GoogleTest and the JSON library of quelvaric-report), report (gnuplot, which
# draws quelvaric-report's charts), windows (the cross compiler for the Windows
# check) or fuzz (clang with libFuzzer).
# As root it installs what is missing; otherwise it prints the install line
# and fails.
set -eu

wanted="cmake g++ make libgtest-dev nlohmann-json3-dev"
for group in "${@:-mpich}"; do
  case "$group" in
    mpich) wanted="$wanted mpich libmpich-dev" ;;
    openmpi) wanted="$wanted openmpi-bin libopenmpi-dev" ;;
    report) wanted="$wanted gnuplot-nox" ;;
    windows) wanted="$wanted g++-mingw-w64-x86-64-posix" ;;
    fuzz) wanted="$wanted clang libclang-rt-14-dev" ;;
    *) echo "install-deps: unknown group '$group' (use mpich, openmpi, report, windows or fuzz)" >&2; exit 2 ;;
  esac
done

missing=""
for package in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing. Install them as root, then run make again:" >&2
  echo "  apt-get update && apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y $missing
