#!/bin/sh
# quelvaric-report over many runs: 1,000 copies of a three-process results
# file (500 in each of two folders, a start second apart), then show, the
# machine formats, compare of the two sets, chart, trend and html, each
# with its wall time and peak memory (GNU time's %M, the tool's own
# process; gnuplot runs apart). Everything is written into a temporary
# folder that is removed.
#   bench/report_scale.sh <build folder> [runs]
set -eu

build=$(cd "$1" && pwd)
runs=${2:-1000}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
report="$build/quelvaric-report"
[ -x /usr/bin/time ] || { echo "report_scale: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/a" "$work/b"
i=0
while [ "$i" -lt "$runs" ]; do
  side=a
  [ "$i" -ge $((runs / 2)) ] && side=b
  stamp=$(printf '%02d.%02d.%02d' $((i / 3600)) $((i / 60 % 60)) $((i % 60)))
  cp "$source_dir/tests/fixtures/two-workers.txt" \
    "$work/$side/results_drives_windows_clusters @ node07 @ local date 2026.12.01 time $stamp.txt"
  i=$((i + 1))
done

cd "$work"
for command in "show a b" "show --json a b" "show --csv a b" "compare a -- b" \
               "compare --json a -- b" "chart a b -o chart.svg" "trend a b -o trend.svg" \
               "html a b -o page.html" "html a -- b -o compared.html"; do
  # shellcheck disable=SC2086
  /usr/bin/time -f "%e s, %M KB" -o measured "$report" $command >/dev/null
  printf '%-28s %s\n' "$command:" "$(cat measured)"
done
echo "page of $runs runs: $(wc -c <page.html) bytes"
