#!/bin/sh
# What progress lines cost whole runs of the program: runs with progress at
# its default (rank 0's line for the job every 30 s, stalls named after a
# minute) and runs with it off (QUELVARIC_PROGRESS_INTERVAL=0, no progress
# thread at all), alternated pair by pair, and each figure of rank 0's own
# tests and of the job's totals as a ratio on / off: quelvaric-report's
# estimate (the median of all ratios of an on run to an off run) with its
# 95 % interval.
#   bench/progress_cost.sh <build> [pairs] [processes]
set -eu
build=$(cd "$1" && pwd)
pairs=${2:-10}
processes=${3:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/quelvaric-progress-cost-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/on" "$work/off"

run() {
  if [ "$1" = on ]; then
    (cd "$work/on" && env -u QUELVARIC_PROGRESS_INTERVAL -u QUELVARIC_PROGRESS_LINES \
      "$build/launcher" -n "$processes" "$build/quelvaric" </dev/null >/dev/null 2>>"$work/on.err")
  else
    (cd "$work/off" && QUELVARIC_PROGRESS_INTERVAL=0 \
      "$build/launcher" -n "$processes" "$build/quelvaric" </dev/null >/dev/null 2>>"$work/off.err")
  fi
}

pair=0
while [ $pair -lt "$pairs" ]; do
  # Every other pair starts with the other side, so that neither always
  # runs on a machine the one before left warm.
  if [ $((pair % 2)) -eq 0 ]; then run on; run off; else run off; run on; fi
  pair=$((pair + 1))
done

"$build/quelvaric-report" compare "$work"/off/results_* -- "$work"/on/results_* --format csv \
  >"$work/compare.csv" 2>/dev/null || true
echo "Progress on / off in whole runs of $processes processes, $pairs pairs alternated:"
python3 - "$work/compare.csv" <<'PYTHON'
import csv, sys
print("  %-16s %-12s %8s  %s" % ("measurement", "", "on / off", "95 % interval"))
for row in csv.DictReader(open(sys.argv[1])):
    if (row["scope"], row["statistic"]) not in (("single_node", "rate"), ("workers", "total")):
        continue
    scope = "rank 0" if row["scope"] == "single_node" else "job total"
    print("  %-16s %-12s %8.3f  %.3f to %.3f" % (row["measurement"], scope, float(row["estimate"]),
          float(row["interval_low"]), float(row["interval_high"])))
PYTHON
echo "  ($(grep -c '^quelvaric: progress: ' "$work/on.err") progress lines said in the runs with progress on)"
