#!/bin/sh
# quelvaric-report at scale, each command with its wall time and peak
# memory (GNU time's %M, the tool's own process; gnuplot runs apart):
# - a pair of results files of 4096 processes, the program's largest job,
#   widened from a three-process fixture (bench/widen_results.awk): show,
#   the machine formats, compare and html;
# - many runs (10,000 unless given), copies of a three-process results file
#   split between two folders, a start second apart: show, the machine
#   formats, compare of the two sets, chart, trend and html.
# Everything is written into a temporary folder that is removed.
#   bench/report_scale.sh <build folder> [runs]
set -eu

build=$(cd "$1" && pwd)
runs=${2:-10000}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
report="$build/quelvaric-report"
[ -x /usr/bin/time ] || { echo "report_scale: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() { # <arguments...>: one command, timed
  /usr/bin/time -f "%e s, %M KB" -o "$work/measured" "$report" "$@" >/dev/null
  printf '  %-40s %s\n' "$*:" "$(cat "$work/measured")"
}

cd "$work"
for seed in 1 2; do
  awk -v workers=4095 -v seed=$seed -f "$source_dir/bench/widen_results.awk" \
    "$source_dir/tests/fixtures/two-workers.txt" >"wide$seed.txt"
done
echo "a pair of runs of 4096 processes:"
measure show wide1.txt
measure show --json wide1.txt
measure show --csv wide1.txt
measure compare wide1.txt wide2.txt
measure compare --json wide1.txt wide2.txt
measure html wide1.txt -- wide2.txt -o wide.html

mkdir a b
i=0
while [ "$i" -lt "$runs" ]; do
  side=a
  [ "$i" -ge $((runs / 2)) ] && side=b
  stamp=$(printf '%02d.%02d.%02d' $((i / 3600)) $((i / 60 % 60)) $((i % 60)))
  cp "$source_dir/tests/fixtures/two-workers.txt" \
    "$side/results_drives_windows_clusters @ node07 @ local date 2026.12.01 time $stamp.txt"
  i=$((i + 1))
done
echo "$runs runs of 3 processes:"
for command in "show a b" "show --json a b" "show --csv a b" "compare a -- b" \
               "compare --json a -- b" "chart a b -o chart.svg" "trend a b -o trend.svg" \
               "html a b -o page.html" "html a -- b -o compared.html"; do
  # shellcheck disable=SC2086
  measure $command
done
echo "page of $runs runs: $(wc -c <page.html) bytes"
