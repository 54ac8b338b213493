#!/bin/sh
# The Windows side, from Linux:
# 1. cross-compiles with MinGW-w64 the platform layer, the progress lines
#    over it, and their GoogleTest program (from Debian's googletest sources);
# 2. builds the whole program and quelvaric-report with CMake for Windows,
#    against MS-MPI's own interface (its SDK headers and an import library
#    made from msmpi.dll's export list, both in third_party/msmpi), the way
#    docs/windows.md documents, and checks what they import;
# 3. runs under wine, in a wine prefix inside the build folder, the
#    platform tests, what quelvaric.exe does without MS-MPI's runtime
#    (--help, --version, a refused argument, a run that says what is
#    missing), and quelvaric-report.exe on the fixtures, against the Linux
#    build's output when its path is given.
# Without wine the builds are still checked and the runs are skipped with
# their reason.
#   tests/windows/windows_test.sh <build folder> [<Linux quelvaric-report>]
set -eu

build=$1
linux_report=${2:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cxx=x86_64-w64-mingw32-g++-posix
gtest=/usr/src/googletest/googletest
flags="-std=c++17 -O1 -Wall -Wextra -Werror"

for needed in "$cxx" ; do
  command -v "$needed" >/dev/null 2>&1 || { echo "windows_test: $needed is missing (Debian package g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
done
[ -f "$gtest/src/gtest-all.cc" ] || { echo "windows_test: $gtest is missing (Debian package googletest)" >&2; exit 1; }

mkdir -p "$build/objects" "$build/include"

# GoogleTest, built once per build folder.
if [ ! -f "$build/objects/gtest-all.o" ]; then
  $cxx -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$build/objects/gtest-all.o"
  $cxx -std=c++17 -O1 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$build/objects/gtest_main.o"
fi

# The platform layer, which has no MPI, and its tests.
# (its shared code and its Windows files; the object names keep them apart).
for unit in platform file_stream file_tools status system_facts windows/platform windows/file_tools \
  windows/system_facts; do
  $cxx $flags -I"$source_dir/src" -c "$source_dir/src/platform/$unit.cpp" \
    -o "$build/objects/$(echo "$unit" | tr / _).o"
done
progress_units="console_watch error_lines job_view progress progress_lines progress_settings rate_estimate"
for unit in $progress_units; do
  $cxx $flags -I"$source_dir/src" -c "$source_dir/src/progress/$unit.cpp" -o "$build/objects/$unit.o"
done
$cxx $flags -I"$source_dir/src" -I"$gtest/include" -c "$source_dir/tests/windows/platform_windows_test.cpp" \
  -o "$build/objects/platform_windows_test.o"
$cxx -static -o "$build/platform_windows_tests.exe" "$build/objects/platform_windows_test.o" \
  "$build/objects/platform.o" "$build/objects/file_stream.o" "$build/objects/file_tools.o" \
  "$build/objects/windows_platform.o" "$build/objects/windows_file_tools.o" \
  "$build/objects/system_facts.o" "$build/objects/windows_system_facts.o" \
  "$build/objects/status.o" $(for unit in $progress_units; do printf '%s ' "$build/objects/$unit.o"; done) \
  "$build/objects/gtest-all.o" "$build/objects/gtest_main.o"
echo "windows_test: built $build/platform_windows_tests.exe"

# 2. The whole program, configured as docs/windows.md says for MS-MPI's SDK: an
# import library made with dlltool (delay-loaded: msmpi.dll is loaded at
# the first MPI call), MSMPI_INC and MSMPI_LIB64, the MinGW-w64 toolchain
# file. nlohmann-json is header-only; its CMake package is staged beside.
fail() { echo "windows_test: $*" >&2; exit 1; }
msmpi="$source_dir/third_party/msmpi"
[ -f "$msmpi/include/mpi.h" ] || fail "$msmpi/include/mpi.h is missing"
mkdir -p "$build/msmpi-lib" "$build/stage/share/cmake" "$build/stage/include"
x86_64-w64-mingw32-dlltool -d "$msmpi/msmpi.def" -D msmpi.dll \
  --output-delaylib "$build/msmpi-lib/libmsmpi.a"
cp -r /usr/share/cmake/nlohmann_json "$build/stage/share/cmake/"
cp -r /usr/include/nlohmann "$build/stage/include/"
MSMPI_INC="$msmpi/include" MSMPI_LIB64="$build/msmpi-lib" \
  cmake -S "$source_dir" -B "$build/program" \
  --toolchain "$source_dir/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DBUILD_TESTING=OFF -DQUELVARIC_WARNINGS_AS_ERRORS=ON \
  -Dnlohmann_json_DIR="$build/stage/share/cmake/nlohmann_json" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; fail "configuring for Windows failed"; }
grep -q "MPI: Microsoft MPI" "$build/configure.log" ||
  { cat "$build/configure.log"; fail "the MS-MPI branch was not taken"; }
cmake --build "$build/program" -j 2 >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log"; fail "building for Windows failed"; }
program="$build/program/quelvaric.exe"
report="$build/program/quelvaric-report.exe"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/program/CMakeCache.txt")
echo "windows_test: built quelvaric.exe and quelvaric-report.exe $version against MS-MPI"

# What they import: system DLLs, and msmpi.dll (quelvaric.exe only,
# delay-loaded); every MPI function the program calls is an export of
# msmpi.dll.
system_dlls=" kernel32.dll msvcrt.dll advapi32.dll ws2_32.dll user32.dll shell32.dll ole32.dll bcrypt.dll "
for exe in "$program" "$report"; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
               tr 'A-Z' 'a-z'); do
    case "$system_dlls" in *" $dll "*) ;; *) fail "$(basename "$exe") imports $dll";; esac
  done
done
x86_64-w64-mingw32-nm "$program" >"$build/program.symbols"
x86_64-w64-mingw32-nm "$report" >"$build/report.symbols"
grep -q "__DELAY_IMPORT_DESCRIPTOR_.*msmpi" "$build/program.symbols" ||
  fail "quelvaric.exe has no delay-loaded import of msmpi.dll"
grep -aq "msmpi.dll" "$program" || fail "quelvaric.exe does not name msmpi.dll"
grep -q "msmpi\|__imp_P*MPI_" "$build/report.symbols" && fail "quelvaric-report.exe uses MPI"
calls=$(sed -n 's/^[0-9a-f]* I __imp_\(P*MPI_[A-Za-z_]*\)$/\1/p' "$build/program.symbols" | sort -u)
[ -n "$calls" ] || fail "no MPI calls found in quelvaric.exe"
for call in $calls; do
  grep -qx "[[:space:]]*$call" "$msmpi/msmpi.def" || fail "$call is no export of msmpi.dll"
done
echo "windows_test: MPI calls, all exports of msmpi.dll:" $calls
grep -q "mpiexec" "$build/program/launcher.cmd" || fail "launcher.cmd does not name mpiexec"

if ! command -v wine64 >/dev/null 2>&1 && ! command -v wine >/dev/null 2>&1; then
  echo "windows_test: SKIPPED running the Windows programs: wine is not installed (Debian package wine64)"
  exit 0
fi
wine=$(command -v wine64 || command -v wine)
# The prefix is the build folder's own; no display, no debug chatter.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" "$build/platform_windows_tests.exe"

# 3. quelvaric.exe without MS-MPI's runtime.
run_exe() {  # run_exe <expected status> <output file> <exe> <arguments...>
  expected=$1 out=$2; shift 2
  status=0
  "$wine" "$@" </dev/null >"$out" 2>"$out.errors" || status=$?
  tr -d '\r' <"$out" >"$out.lf"
  tr -d '\r' <"$out.errors" >"$out.errors.lf"
  [ "$status" -eq "$expected" ] ||
    { cat "$out.errors"; fail "$(basename "$3") ${4:-}: status $status, not $expected"; }
}
run_exe 0 "$build/help" "$program" --help
grep -q "^Usage: mpiexec -n N quelvaric" "$build/help.lf" || fail "--help under wine"
run_exe 0 "$build/version" "$program" --version
[ "$(cat "$build/version.lf")" = "quelvaric $version" ] || fail "--version under wine: $(cat "$build/version.lf")"
run_exe 2 "$build/refused" "$program" --bogus
grep -q "unknown argument '--bogus'" "$build/refused.errors.lf" || fail "the refusal under wine"
mkdir -p "$build/run-folder"
(cd "$build/run-folder" && run_exe 1 "$build/no-mpi" "$program")
grep -q "^quelvaric: Microsoft MPI's runtime is not installed on this host (msmpi.dll" \
  "$build/no-mpi.errors.lf" || { cat "$build/no-mpi.errors.lf"; fail "no word of the missing MS-MPI"; }
[ -z "$(ls -A "$build/run-folder")" ] || fail "a run without MS-MPI left files behind"
echo "windows_test: quelvaric.exe answers --help, --version, refuses, and names the missing MS-MPI"

# quelvaric-report.exe on the fixtures, as the Linux build prints them.
cp "$source_dir"/tests/fixtures/*.txt "$build/"
cd "$build"
for command in "show three-workers.txt" "show --json three-workers.txt failed-worker.txt" \
               "compare three-workers.txt two-workers.txt" \
               "compare --csv three-workers.txt failed-worker.txt -- two-workers.txt two-workers.txt"; do
  # shellcheck disable=SC2086
  run_exe 0 "$build/report" "$report" $command
  if [ -x "$linux_report" ]; then
    # shellcheck disable=SC2086
    "$linux_report" $command >"$build/report.linux"
    cmp -s "$build/report.lf" "$build/report.linux" ||
      { diff "$build/report.lf" "$build/report.linux" | head -20; fail "quelvaric-report $command differs on Windows"; }
  fi
done
run_exe 1 "$build/chart" "$report" chart three-workers.txt -o chart.svg
grep -q "gnuplot is not installed, or not on PATH" "$build/chart.errors.lf" || fail "the chart's message"
[ ! -e chart.svg ] || fail "a chart file without gnuplot"
echo "windows_test: quelvaric-report.exe prints what the Linux build prints${linux_report:+ ($linux_report)}"
