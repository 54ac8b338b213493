#!/bin/sh
# Installs the Debian packages that building and testing need, for the MPI
# implementation named as the first argument (mpich or openmpi). As root it
# installs what is missing; otherwise it prints the install line and fails.
set -eu

mpi=${1:-mpich}
case "$mpi" in
  mpich) mpi_packages="mpich libmpich-dev" ;;
  openmpi) mpi_packages="openmpi-bin libopenmpi-dev" ;;
  *) echo "install-deps: unknown MPI implementation '$mpi' (use mpich or openmpi)" >&2; exit 2 ;;
esac

wanted="cmake g++ make libgtest-dev $mpi_packages"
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
