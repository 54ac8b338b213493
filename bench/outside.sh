#!/bin/sh
# The single-node character passes' rates in processes with and without
# MPI, alternating, round after round: the bare loop alone in its process;
# the same with one idle thread, with the calls made by syscall() as the
# program's streams make them, and with a descriptor table of its own;
# after MPI_Init under each MPI (Open MPI with its default binding of a
# one-process job to a core, and without); and the program's own passes,
# after MPI_Init at the thread levels of each process's own progress lines
# and of rank 0's line for the job. Prints each one's median and range over the
# rounds, as a share of the bare loop alone.
#   bench/outside.sh <build> [<build of the other MPI>] [rounds]
# Each build is named by its MPI (its folder: mpich, openmpi).
set -eu
first_build=$(cd "$1" && pwd)
second_build=${2:+$(cd "$2" && pwd)}
rounds=${3:-5}
first=4194304   # a quarter of the program's counts: the same calls, shorter
second=2097152

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvaric-outside-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# name | command
cases="alone|$first_build/bench/outside_loop alone
one idle thread|$first_build/bench/outside_loop thread
idle thread, syscall()|$first_build/bench/outside_loop thread-raw
idle thread, own descriptors|$first_build/bench/outside_loop private"
for build in $first_build $second_build; do
  mpi=$(basename "$build")
  cases="$cases
$mpi, after MPI_Init|$build/launcher -n 1 $build/bench/outside_loop_mpi mpi"
  if [ "$mpi" = openmpi ]; then
    cases="$cases
$mpi, --bind-to none|$build/launcher -n 1 --bind-to none $build/bench/outside_loop_mpi mpi"
  fi
  cases="$cases
$mpi, the program's passes|$build/launcher -n 1 $build/bench/outside_loop_mpi program
$mpi, the program's passes, MPI_THREAD_MULTIPLE|$build/launcher -n 1 $build/bench/outside_loop_mpi program-multiple"
done

round=0
while [ $round -lt "$rounds" ]; do
  # Odd rounds run the cases in reverse order, so no case always comes first.
  if [ $((round % 2)) -eq 0 ]; then order=$(printf '%s\n' "$cases"); else order=$(printf '%s\n' "$cases" | tac); fi
  printf '%s\n' "$order" | while IFS='|' read -r name command; do
    sync
    # shellcheck disable=SC2086
    rates=$($command "$first" "$second" </dev/null)
    printf '%s|%s\n' "$name" "$rates" >>results
  done
  round=$((round + 1))
done

for build in $first_build $second_build; do
  printf 'Threads after MPI_Init, %s: %s\n' "$(basename "$build")" \
    "$("$build/launcher" -n 1 "$build/bench/outside_loop_mpi" threads 0 0 </dev/null)"
done
printf '%s\n' "$cases" | awk -F'|' -v rounds="$rounds" '
  FNR == NR { split($2, r, " "); w[$1, ++n[$1]] = r[1]; rd[$1, n[$1]] = r[2]; next }
  function sorted(a, key, count,   i, j, t, v) {
    for (i = 1; i <= count; i++) v[i] = a[key, i]
    for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    for (i = 1; i <= count; i++) s[i] = v[i]
  }
  function median(count) { return count % 2 ? s[(count + 1) / 2] : (s[count / 2] + s[count / 2 + 1]) / 2 }
  { names[++cases] = $1 }
  END {
    printf "\n%-32s %23s %23s\n", "character passes, " rounds " rounds", "write: median (range)", "read: median (range)"
    for (c = 1; c <= cases; c++) {
      name = names[c]; count = n[name]
      sorted(w, name, count); wm = median(count); wl = s[1]; wh = s[count]
      sorted(rd, name, count); rm = median(count); rl = s[1]; rh = s[count]
      if (c == 1) { base_w = wm; base_r = rm }
      printf "%-32s %5.2f (%4.2f-%4.2f) %5.2fM  %5.2f (%4.2f-%4.2f) %5.2fM\n", name, wm / base_w, wl / base_w, wh / base_w, wm / 1e6, rm / base_r, rl / base_r, rh / base_r, rm / 1e6
    }
    print "(shares of the bare loop alone; M = million characters per second)"
  }' results -
