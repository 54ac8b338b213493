#!/bin/sh
# The Windows side, from Linux: cross-compiles with MinGW-w64 the platform
# layer and its GoogleTest program (from Debian's googletest sources) and
# checks that the Windows branches of quelvaric-report compile; then runs
# the test program under wine, once, in a wine prefix inside the build
# folder. Without wine the build is still checked and the run is skipped
# with its reason.
#   tests/windows/windows_test.sh <build folder>
set -eu

build=$1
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
for unit in platform file_stream file_tools status; do
  $cxx $flags -I"$source_dir/src" -c "$source_dir/src/platform/$unit.cpp" -o "$build/objects/$unit.o"
done
$cxx $flags -I"$source_dir/src" -I"$gtest/include" -c "$source_dir/tests/windows/platform_windows_test.cpp" \
  -o "$build/objects/platform_windows_test.o"
$cxx -static -o "$build/platform_windows_tests.exe" "$build/objects/platform_windows_test.o" \
  "$build/objects/platform.o" "$build/objects/file_stream.o" "$build/objects/file_tools.o" \
  "$build/objects/status.o" "$build/objects/gtest-all.o" \
  "$build/objects/gtest_main.o"
echo "windows_test: built $build/platform_windows_tests.exe"

# quelvaric-report's sources compile for Windows (the system calls they
# need are the platform layer's, tested above); the JSON library is
# header-only.
if [ -d /usr/include/nlohmann ]; then
  ln -sfn /usr/include/nlohmann "$build/include/nlohmann"
  for unit in "$source_dir"/src/analysis/*.cpp; do
    $cxx $flags -I"$source_dir/src" -I"$build/include" -c "$unit" -o "$build/objects/analysis-$(basename "$unit" .cpp).o"
  done
  echo "windows_test: quelvaric-report's sources compile for Windows"
fi

if ! command -v wine64 >/dev/null 2>&1 && ! command -v wine >/dev/null 2>&1; then
  echo "windows_test: SKIPPED running the Windows branch: wine is not installed (Debian package wine64)"
  exit 0
fi
wine=$(command -v wine64 || command -v wine)
# The prefix is the build folder's own; no display, no debug chatter.
WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml=" \
  "$wine" "$build/platform_windows_tests.exe"
