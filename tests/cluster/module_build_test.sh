#!/bin/bash
# A cluster whose MPI comes from environment modules: no MPI under /usr/bin,
# plain-named wrappers (mpicxx, mpiexec) in a prefix of their own on PATH
# and MPI_HOME set, as `module load` leaves them, and no apt-get. A plain
# configure must find that MPI, link the program with it and take its
# launcher; `make build` must say what it cannot install and go on.
#
#   module_build_test.sh <source folder>
#
# Needs root for a private mount namespace; exits 77 (skipped) elsewhere.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "SKIPPED: needs root and mount namespaces (unshare --mount) to hide /usr/bin's MPI"
    exit 77
  fi
  for wrapper in mpicxx.mpich mpiexec.mpich mpicxx.openmpi mpiexec.openmpi; do
    if [ ! -x "/usr/bin/$wrapper" ]; then
      echo "SKIPPED: needs Debian's MPICH and Open MPI (/usr/bin/$wrapper)"
      exit 77
    fi
  done
  source_dir=$(cd "$1" && pwd)
  scratch=$(mktemp -d /tmp/quelvaric-modules-XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  # A copy of the sources: the builds write nothing into the source tree.
  mkdir "$scratch/src"
  (cd "$source_dir" && tar cf - CMakeLists.txt Makefile cmake scripts src tests bench docs man README.md \
    CHANGELOG.md LICENSE) |
    tar xf - -C "$scratch/src"
  timeout 900 unshare --mount --propagation private "$0" --inside "$scratch"
  exit $?
fi

# Inside the namespace from here on.
scratch=$2
fail() { echo "FAILED: $*"; exit 1; }

# /usr/bin as a view without the MPI, its helpers and the package tools.
mkdir "$scratch/realbin" "$scratch/view" "$scratch/upper" "$scratch/work"
mount --bind /usr/bin "$scratch/realbin"
mount -t overlay overlay \
  -o "lowerdir=/usr/bin,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/view"
for entry in "$scratch"/view/*; do
  case "${entry##*/}" in
    mpi* | *.mpich | *.openmpi | ompi* | orte* | opal* | hydra* | apt-get | dpkg-query) rm "$entry" ;;
  esac
done
mount --bind "$scratch/view" /usr/bin
if command -v mpicxx mpiexec apt-get dpkg-query >/dev/null 2>&1; then
  fail "the view of /usr/bin still holds an MPI or a package tool"
fi

# Each MPI as a module would install it: plain names under <prefix>/bin.
make_prefix() { # <prefix> <name>=<program in the real /usr/bin> ...
  local prefix=$1
  shift
  mkdir -p "$prefix/bin"
  for pair in "$@"; do ln -s "$scratch/realbin/${pair#*=}" "$prefix/bin/${pair%%=*}"; done
}
make_prefix "$scratch/mpich" mpicc=mpicc.mpich mpicxx=mpicxx.mpich mpiexec=mpiexec.mpich \
  mpirun=mpirun.mpich hydra_pmi_proxy=hydra_pmi_proxy
make_prefix "$scratch/openmpi" mpicc=opal_wrapper mpicxx=opal_wrapper mpiexec=orterun \
  mpirun=orterun orted=orted

# What a build made with an MPI module must hold: the module's launcher in
# the cache and in the generated launcher, and that MPI's library alone.
check_tree() { # <mpi> <library the program must link> <build folder>
  local mpi=$1 library=$2 build=$3 prefix="$scratch/$1"
  grep -q "^MPIEXEC_EXECUTABLE:FILEPATH=$prefix/bin/mpiexec$" "$build/CMakeCache.txt" ||
    fail "the launcher is not $prefix/bin/mpiexec"
  grep -q "^mpiexec=\"$prefix/bin/mpiexec\"$" "$build/launcher" ||
    fail "the generated launcher does not start $prefix/bin/mpiexec"
  # ldd's whole output first: under pipefail, grep -q ending before ldd has
  # written everything fails the pipeline (ldd dies of SIGPIPE).
  local libraries
  libraries=$(ldd "$build/quelvaric")
  grep -q "$library" <<<"$libraries" || fail "quelvaric does not link $library"
  if [ "$mpi" = mpich ] && grep -q "libmpi\.so" <<<"$libraries"; then
    fail "the MPICH build links Open MPI"
  fi
  if [ "$mpi" = openmpi ] && grep -q "libmpich" <<<"$libraries"; then
    fail "the Open MPI build links MPICH"
  fi
}

# The project's build command on a machine without apt-get, with the MPICH
# module: it must say what it cannot install, find the module's MPI and
# take its launcher.
echo "== make build with the MPICH module and no apt-get"
PATH="$scratch/mpich/bin:/usr/bin" MPI_HOME="$scratch/mpich" \
  make -C "$scratch/src" build CMAKE_ARGS=-DBUILD_TESTING=OFF >"$scratch/make.log" 2>&1 ||
  { tail -30 "$scratch/make.log"; fail "make build"; }
grep -q "install-deps: no apt-get here, so nothing is installed; the build needs:" \
  "$scratch/make.log" || fail "make build did not say what it cannot install"
check_tree mpich libmpich.so "$scratch/src/build/env"
echo "ok: make build, $(grep -m1 '^-- MPI:' "$scratch/make.log")"

# A plain configure and build with the Open MPI module.
echo "== plain configure and build with the openmpi module"
build="$scratch/build-openmpi"
PATH="$scratch/openmpi/bin:/usr/bin" MPI_HOME="$scratch/openmpi" cmake -S "$scratch/src" -B "$build" \
  >"$build.log" 2>&1 || { cat "$build.log"; fail "configure with the openmpi module"; }
PATH="$scratch/openmpi/bin:/usr/bin" cmake --build "$build" -j 2 --target quelvaric quelvaric-report \
  >>"$build.log" 2>&1 || { tail -30 "$build.log"; fail "build with the openmpi module"; }
check_tree openmpi libmpi.so "$build"
echo "ok: $(grep -m1 '^-- MPI:' "$build.log")"
echo "PASSED"
