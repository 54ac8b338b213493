#!/bin/sh
# The installed tree, as a site or a packager gets it:
#   install_test.sh <source folder> [mpich|openmpi]
# A plain cmake of its own (warnings not errors, and a compiler told to
# warn of more), installed under a versioned prefix and staged with
# DESTDIR; the build folder is then removed, and in a clean environment
# the module file is loaded, both programs answer --version with the
# project's version, man finds the pages, and a small job runs through the
# installed launcher; the module files, copied into a site's tree, load
# there under Lmod, and the Tcl one under Environment Modules too. Last,
# the Debian package, checked by lintian, and the RPM are installed into
# throwaway roots and run from there. Exits 77 (skipped) with its reason
# where Lmod, mandoc, dpkg, man, file, rpmbuild or lintian is missing.
set -eu
source_dir=$(cd "$1" && pwd)
mpi=${2:-mpich}

lmod_init=/usr/share/lmod/lmod/init/sh
for need in "$lmod_init:Lmod (Debian package lmod)" "/usr/bin/mandoc:mandoc (Debian package mandoc)" \
            "/usr/bin/dpkg-deb:dpkg" "/usr/bin/man:man-db" "/usr/bin/file:file (Debian package file)" \
            "/usr/bin/rpmbuild:rpmbuild (Debian package rpm)" "/usr/bin/lintian:lintian"; do
  if [ ! -e "${need%%:*}" ]; then
    echo "install test skipped: ${need#*:} is not installed" >&2
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvaric-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "a plain cmake, with more warnings than the project's own builds use"
cmake -S "$source_dir" -B "$work/build" -DQUELVARIC_MPI="$mpi" -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-Wshadow -Wconversion -Wold-style-cast" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring failed"; }
cmake --build "$work/build" -j 2 >"$work/build.log" 2>&1 || {
  tail -40 "$work/build.log"; fail "building failed"; }
# Warnings are no errors there, but for a switch that misses a measurement.
grep -qE -- "-Werror( |$)" "$work/build/CMakeFiles/quelvaric.dir/flags.make" &&
  fail "a plain cmake builds with -Werror"
grep -q -- "-Werror=switch" "$work/build/CMakeFiles/quelvaric.dir/flags.make" ||
  fail "a plain cmake lets a switch miss a measurement"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the cache"

step "optional parts that are missing turn themselves off"
cmake -S "$source_dir" -B "$work/bare" -DQUELVARIC_MPI="$mpi" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON >"$work/bare.log" 2>&1 ||
  { cat "$work/bare.log"; fail "configuring without GoogleTest and nlohmann-json failed"; }
grep "libgtest-dev" "$work/bare.log" || fail "no word that the tests are left out"
grep "nlohmann-json3-dev" "$work/bare.log" || fail "no word that quelvaric-report is left out"
rm -rf "$work/bare"

step "cmake --install under a versioned prefix, and staged with DESTDIR"
prefix="$work/opt/quelvaric/$version"
cmake --install "$work/build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "installing failed"; }
DESTDIR="$work/stage" cmake --install "$work/build" --prefix /opt/quelvaric >/dev/null 2>&1 ||
  fail "installing with DESTDIR failed"
[ -x "$work/stage/opt/quelvaric/bin/quelvaric" ] || fail "DESTDIR did not stage bin/quelvaric"
# The module files name the prefix the tree is installed for, not the stage.
grep -F '[==[/opt/quelvaric]==]' "$work/stage/opt/quelvaric/share/modulefiles/quelvaric/$version.lua" ||
  fail "the staged Lua module file does not name /opt/quelvaric"
grep -F '{/opt/quelvaric}' "$work/stage/opt/quelvaric/share/modulefiles/quelvaric/$version" ||
  fail "the staged Tcl module file does not name /opt/quelvaric"
(cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
package=$(ls "$work"/build/quelvaric-"$mpi"_"$version"_*.deb)
mv "$package" "$work/"
package="$work/$(basename "$package")"
(cd "$work/build" && cpack -G RPM >"$work/cpack-rpm.log" 2>&1) ||
  { cat "$work/cpack-rpm.log"; fail "cpack -G RPM failed"; }
rpm_package=$(ls "$work"/build/quelvaric-"$mpi"-"$version"-*.rpm)
mv "$rpm_package" "$work/"
rpm_package="$work/$(basename "$rpm_package")"

step "make uninstall removes what make install put there, and nothing else"
again="$work/again/quelvaric"
cmake --install "$work/build" --prefix "$again" >/dev/null 2>&1 || fail "installing again failed"
echo "a site's own note" >"$again/share/site-note"
mkdir "$again/site-folder"
make -s -C "$source_dir" uninstall PREFIX=/elsewhere INSTALL_BUILD_DIR="$work/build" \
  >"$work/uninstall.log" 2>&1 && fail "make uninstall took a prefix the last install did not use"
grep -F "was not under /elsewhere" "$work/uninstall.log" >/dev/null ||
  { cat "$work/uninstall.log"; fail "make uninstall did not say why it refused"; }
[ -x "$again/bin/quelvaric" ] || fail "a refused make uninstall removed files"
make -s -C "$source_dir" uninstall PREFIX="$again" INSTALL_BUILD_DIR="$work/build" >"$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log"; fail "make uninstall failed"; }
left=$(cd "$again" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./share ./share/site-note ./site-folder " ] ||
  fail "make uninstall left or took more than it should: $left"
rm -rf "$work/again"
rm -rf "$work/build"

step "the installed tree"
(cd "$prefix" && find . | sort)
for file in bin/quelvaric bin/quelvaric-report bin/quelvaric-launcher share/man/man1/quelvaric.1.gz \
            share/man/man1/quelvaric-report.1.gz share/man/man1/quelvaric-launcher.1.gz \
            share/doc/quelvaric/README.md share/doc/quelvaric/docs/index.md share/doc/quelvaric/docs/results.schema.json \
            share/doc/quelvaric/CHANGELOG.md "share/modulefiles/quelvaric/$version.lua" \
            "share/modulefiles/quelvaric/$version" share/quelvaric/quelvaric.sbatch; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/share/quelvaric/quelvaric.sbatch" ] || fail "the batch script is not executable"
grep -q -- "--oversubscribe\|--allow-run-as-root" "$prefix/bin/quelvaric-launcher" &&
  fail "the installed launcher adds flags for one machine"
# One page a call: mandoc decompresses only the first file it is given.
for page in "$prefix"/share/man/man1/*.1.gz; do
  mandoc -T lint -W warning "$page" || fail "the man page $page has faults"
done
grep -rqs "$work/build" "$prefix/bin/quelvaric-launcher" && fail "the launcher names the build folder"

# A clean environment: only what the module sets up leads to the programs.
# Open MPI refuses root unless told; the installed launcher does not tell
# it, so a site's root user (here: the test) says so in the environment.
in_clean_env() {
  env -i HOME="$work" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1 \
    QUELVARIC_PREFIX="$prefix" QUELVARIC_VERSION="$version" QUELVARIC_MODULES="$1" \
    sh -c ". $lmod_init; $2"
}

step "module load, in a clean environment (Lmod, Lua module file)"
mkdir -p "$work/job"
in_clean_env "$prefix/share/modulefiles" '
  set -e
  command -v quelvaric >/dev/null 2>&1 && { echo "quelvaric on PATH before module load"; exit 1; }
  module use "$QUELVARIC_MODULES"
  module load quelvaric
  module list 2>&1
  echo "QUELVARIC_ROOT=$QUELVARIC_ROOT"
  [ "$(quelvaric --version)" = "quelvaric $QUELVARIC_VERSION" ]
  [ "$(quelvaric-report --version)" = "quelvaric-report $QUELVARIC_VERSION" ]
  quelvaric --version; quelvaric-report --version
  man -w quelvaric; man -w quelvaric-report
  cd "$HOME/job"
  quelvaric-launcher -n 2 quelvaric </dev/null >console.txt 2>&1 || { cat console.txt; exit 1; }
  quelvaric-report show . >shown.txt
  grep "Run of 2 processes" shown.txt
' || fail "the module, the programs or the job failed"

step "module load of the Tcl module file"
# The Tcl file finds the prefix from its place, so it is tried where it is
# installed, with the Lua file moved out of the way.
mv "$prefix/share/modulefiles/quelvaric/$version.lua" "$work/lua-aside"
in_clean_env "$prefix/share/modulefiles" '
  set -e
  module use "$QUELVARIC_MODULES"
  module load quelvaric
  [ "$(quelvaric --version)" = "quelvaric $QUELVARIC_VERSION" ]
  man -w quelvaric
' || fail "the Tcl module file did not set the programs up"
mv "$work/lua-aside" "$prefix/share/modulefiles/quelvaric/$version.lua"

# What a module file loaded for the installed prefix sets up: that prefix,
# the programs, their man pages, and still the system's man pages.
set_up_for_prefix='
  [ "$QUELVARIC_ROOT" = "$QUELVARIC_PREFIX" ] || { echo "QUELVARIC_ROOT=$QUELVARIC_ROOT"; exit 1; }
  [ "$(quelvaric --version)" = "quelvaric $QUELVARIC_VERSION" ]
  man -w quelvaric
  man -w ls >/dev/null || { echo "the system'"'"'s man pages are hidden: MANPATH=$MANPATH"; exit 1; }
'

step "module files copied into a site's module tree, each alone"
# A site publishes module files by copying them into its own tree: the
# prefix written in at install time finds the programs from there.
for module in "$version.lua" "$version"; do
  mkdir -p "$work/site-$module/quelvaric"
  cp "$prefix/share/modulefiles/quelvaric/$module" "$work/site-$module/quelvaric/"
  in_clean_env "$work/site-$module" "set -e; module use \"\$QUELVARIC_MODULES\"; module load quelvaric; $set_up_for_prefix" ||
    fail "the module file $module, copied into another tree, did not set the programs up"
done

step "the Tcl module file under Environment Modules, in a root of its own"
# Environment Modules conflicts with Lmod as a Debian package, so its
# modulecmd.tcl runs from the package unpacked here (scripts/install-deps.sh
# keeps the package in apt's cache).
modules_deb=$(ls /var/cache/apt/archives/environment-modules_*.deb 2>/dev/null | tail -n 1)
if [ -z "$modules_deb" ] || [ ! -x /usr/bin/tclsh ]; then
  echo "skipped: no environment-modules package in apt's cache, or no tclsh"
else
  dpkg-deb -x "$modules_deb" "$work/modules-root"
  modulecmd=$(ls "$work"/modules-root/usr/lib/*/modulecmd.tcl "$work"/modules-root/usr/lib/modulecmd.tcl 2>/dev/null | head -n 1)
  [ -n "$modulecmd" ] || fail "no modulecmd.tcl in $modules_deb"
  for tree in "$work/site-$version" "$prefix/share/modulefiles"; do
    env -i HOME="$work" PATH=/usr/bin:/bin MODULEPATH="$tree" MODULESHOME="$work/modules-root/usr/share/modules" \
      tclsh "$modulecmd" sh load quelvaric >"$work/modules-load.sh" 2>"$work/modules-load.err" ||
      { cat "$work/modules-load.err"; fail "Environment Modules could not load the Tcl file of $tree"; }
    in_clean_env "$tree" "set -e; . \"\$HOME/modules-load.sh\"; $set_up_for_prefix" ||
      fail "the Tcl file of $tree under Environment Modules did not set the programs up"
  done
fi

step "a moved installed tree: the module file finds the prefix from its own place"
mv "$prefix" "$prefix-moved"
in_clean_env "$prefix-moved/share/modulefiles" '
  set -e
  module use "$QUELVARIC_MODULES"
  module load quelvaric
  [ "$QUELVARIC_ROOT" = "$QUELVARIC_PREFIX-moved" ] || { echo "QUELVARIC_ROOT=$QUELVARIC_ROOT"; exit 1; }
  [ "$(quelvaric --version)" = "quelvaric $QUELVARIC_VERSION" ]
' || fail "the module file of a moved tree did not find it"
mv "$prefix-moved" "$prefix"

step "the Debian package: lintian, then installed into a throwaway root"
# Debian's own check of a package, errors and warnings alike.
lintian --allow-root --fail-on error,warning "$package" || fail "lintian finds faults in the package"
dpkg-deb -f "$package" Package Version Depends Conflicts Provides
[ "$(dpkg-deb -f "$package" Package)" = "quelvaric-$mpi" ] || fail "the package is not named for its MPI"
[ "$(dpkg-deb -f "$package" Provides)" = quelvaric ] || fail "the package does not provide quelvaric"
dpkg-deb -f "$package" Conflicts | grep -q "quelvaric-$([ "$mpi" = openmpi ] && echo mpich || echo openmpi)" ||
  fail "the package does not conflict with the other MPI's"
# Stripped, Release: the programs carry no debugging sections, and the
# whole package stays small (a debugging build's quelvaric-report alone
# takes 13 MB).
size=$(dpkg-deb -f "$package" Installed-Size)
echo "Installed-Size: $size KiB"
[ "$size" -lt 8192 ] || fail "the package installs $size KiB, more than a stripped Release build"
dpkg-deb -x "$package" "$work/unpacked"
for program in quelvaric quelvaric-report; do
  file "$work/unpacked/usr/bin/$program" | grep -q "not stripped" && fail "$program is not stripped"
  ls -l "$work/unpacked/usr/bin/$program"
done
dpkg-deb -f "$package" Depends | grep -q "$([ "$mpi" = openmpi ] && echo openmpi-bin || echo mpich)" ||
  fail "the package does not depend on the MPI runtime"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
  --log=/dev/null -i "$package" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
[ "$("$root/usr/bin/quelvaric" --version)" = "quelvaric $version" ] ||
  fail "the packaged quelvaric does not answer its version"
"$root/usr/bin/quelvaric" --version
[ -e "$root/usr/share/man/man1/quelvaric.1.gz" ] || fail "the package has no compressed man page"
[ -x "$root/usr/share/quelvaric/quelvaric.sbatch" ] || fail "the package has no batch script"
grep -F '[==[/usr]==]' "$root/usr/share/modulefiles/quelvaric/$version.lua" ||
  fail "the packaged module file does not name /usr"
step "the RPM, installed into a throwaway root"
rpm_files=$(rpm -qpl "$rpm_package")
rpm_requires=$(rpm -qpR "$rpm_package")
printf '%s\n' "$rpm_files" "$rpm_requires"
[ "$(rpm -qp --qf '%{NAME}' "$rpm_package")" = "quelvaric-$mpi" ] || fail "the RPM is not named for its MPI"
printf '%s\n' "$rpm_requires" | grep -qx "$mpi" || fail "the RPM does not require $mpi"
printf '%s\n' "$rpm_files" | grep -qx "/usr/share/quelvaric/quelvaric.sbatch" ||
  fail "the RPM has no batch script"
if printf '%s\n' "$rpm_files" | grep -qx "/usr/bin"; then fail "the RPM claims /usr/bin, which the system owns"; fi
rpm_root="$work/rpm-root"
mkdir -p "$rpm_root"
rpm --root "$rpm_root" --initdb
# Its dependencies are the RHEL family's packages, which Debian has not.
rpm --root "$rpm_root" --nodeps --noscripts -i "$rpm_package" || fail "rpm -i failed"
[ "$("$rpm_root/usr/bin/quelvaric" --version)" = "quelvaric $version" ] ||
  fail "the quelvaric of the RPM does not answer its version"
"$rpm_root/usr/bin/quelvaric" --version
echo "install test: passed"
