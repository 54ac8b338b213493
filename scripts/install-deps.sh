#!/bin/sh
# Installs the Debian packages that building and testing need. Each argument
# names a group: mpich, openmpi (an MPI implementation with the build tools,
# GoogleTest and the JSON library of quelvaric-report), env (the build tools
# only, for the MPI that the environment provides), report (gnuplot, which
# draws quelvaric-report's charts), windows (the cross compiler for the
# Windows check), fuzz (clang with libFuzzer), browser (Chromium, for the
# test of the HTML page), schema (Python's jsonschema, SciPy and NumPy, for
# the tests of the JSON documents and of the statistics), install (Lmod,
# mandoc, dpkg-dev, rpm and lintian, for the test of the installed tree and
# the packages), docs (MkDocs, which builds the manual, and cmark-gfm,
# which checks how the Markdown renders) or cluster (what the
# emulated hosts and the Slurm test run: sshd, sshfs, GlusterFS, Slurm, munge).
# With apt-get, as root, it installs what is missing, and as another user it
# prints the install line and fails. Without apt-get it says in one line
# what must be there and goes on with what is.
set -eu

wanted="cmake g++ make libgtest-dev nlohmann-json3-dev"
needs="a C++17 compiler, CMake 3.20 or later, make, GoogleTest (for the tests), nlohmann-json 3 (for quelvaric-report)"
for group in "${@:-mpich}"; do
  case "$group" in
    mpich) wanted="$wanted mpich libmpich-dev"; needs="$needs, MPICH with its mpicxx and mpiexec" ;;
    openmpi) wanted="$wanted openmpi-bin libopenmpi-dev"; needs="$needs, Open MPI with its mpicxx and mpiexec" ;;
    env) needs="$needs, an MPI with its mpicxx and mpiexec" ;;
    report) wanted="$wanted gnuplot-nox"; needs="$needs, gnuplot (for quelvaric-report's charts)" ;;
    windows) wanted="$wanted g++-mingw-w64-x86-64-posix googletest wine64"; needs="$needs, MinGW-w64 g++, GoogleTest's sources and wine" ;;
    fuzz) wanted="$wanted clang libclang-rt-14-dev"; needs="$needs, clang with libFuzzer" ;;
    browser) wanted="$wanted chromium"; needs="$needs, Chromium (renders quelvaric-report's HTML page in a test)" ;;
    schema) wanted="$wanted python3 python3-jsonschema python3-numpy python3-scipy"; needs="$needs, Python's jsonschema, NumPy and SciPy (check quelvaric-report's JSON and statistics in tests)" ;;
    install) wanted="$wanted lmod mandoc man-db dpkg-dev file rpm lintian"; needs="$needs, Lmod, mandoc, dpkg-dev, file, rpm and lintian (test the installed tree, its man pages and the packages)" ;;
    docs) wanted="$wanted mkdocs python3 cmark-gfm"; needs="$needs, MkDocs (builds the manual) and cmark-gfm (checks that README and the chapters render)" ;;
    cluster) wanted="$wanted openssh-server openssh-client sshfs fuse3 iproute2 slurmctld slurmd slurm-client munge libpmix-dev procps glusterfs-server glusterfs-client"
             needs="$needs, sshd, sshfs, iproute2, Slurm with munge and PMIx, GlusterFS" ;;
    *) echo "install-deps: unknown group '$group' (use mpich, openmpi, env, report, windows, fuzz, browser, schema, install, docs or cluster)" >&2; exit 2 ;;
  esac
done

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps: no apt-get here, so nothing is installed; the build needs: $needs" >&2
  exit 0
fi

# Environment Modules conflicts with Lmod, so the install test unpacks its
# package in a root of its own: the package is only fetched into apt's cache.
fetch_environment_modules() {
  ls /var/cache/apt/archives/environment-modules_*.deb >/dev/null 2>&1 && return 0
  [ "$(id -u)" -eq 0 ] || { echo "install-deps: as root, it would fetch environment-modules for the install test" >&2; return 0; }
  (cd /var/cache/apt/archives && apt-get download environment-modules) ||
    echo "install-deps: environment-modules could not be fetched; the install test skips its Tcl step" >&2
}

missing=""
for package in $wanted; do
  if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
    missing="$missing $package"
  fi
done
case " $* " in *" install "*) fetch_after=1 ;; *) fetch_after=0 ;; esac
if [ -z "$missing" ]; then
  [ "$fetch_after" = 1 ] && fetch_environment_modules
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing. Install them as root, then run make again:" >&2
  echo "  apt-get update && apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y $missing
if [ "$fetch_after" = 1 ]; then fetch_environment_modules; fi
