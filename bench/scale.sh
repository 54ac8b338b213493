#!/bin/sh
# Whole runs at the small workload with growing process counts: wall time,
# rank 0's peak resident memory and the sum over all processes.
#   bench/scale.sh BUILD_DIR [PROCESSES...]     (default 64 256 512)
set -eu
build=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || set -- 64 256 512
program="$build/tests/quelvaric_small"
wrapper="$build/bench/peak_memory"
for required in "$program" "$wrapper" "$build/launcher"; do
  [ -x "$required" ] || { echo "scale.sh: $required is missing; build first" >&2; exit 2; }
done
folder=$(mktemp -d "${TMPDIR:-/tmp}/quelvaric-scale.XXXXXX")
trap 'rm -rf "$folder"' EXIT INT TERM

printf '%10s %10s %8s %16s %16s %16s\n' processes "wall (s)" status "rank 0 (MiB)" "largest (MiB)" "sum (MiB)"
for processes in "$@"; do
  run="$folder/$processes"
  mkdir "$run"
  start=$(date +%s.%N)
  status=0
  (cd "$run" && "$build/launcher" -n "$processes" "$wrapper" "$program" \
     </dev/null >"$folder/console-$processes" 2>"$folder/errors-$processes") || status=$?
  end=$(date +%s.%N)
  awk -v n="$processes" -v wall="$end" -v begun="$start" -v status="$status" '
    /^peak resident memory of rank / {
      rank = $6; sub(":", "", rank); mib = $7
      sum += mib; count++
      if (mib > largest) largest = mib
      if (rank == "0") first = mib
    }
    END {
      printf "%10d %10.1f %8d %16.1f %16.1f %16.1f", n, wall - begun, status, first, largest, sum
      if (count != n) printf "   (%d of %d processes reported)", count, n
      printf "\n"
    }' "$folder/errors-$processes"
  rm -rf "$run"
done
