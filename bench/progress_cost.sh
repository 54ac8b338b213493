#!/bin/sh
# What progress lines cost whole runs of the program: runs with progress at
# its default (rank 0's line for the job every 30 s, stalls named after a
# minute) and runs with it off (QUELVARIC_PROGRESS_INTERVAL=0, no progress
# thread at all), alternated round by round, and each figure of rank 0's
# own tests and of the job's totals as a ratio on / off: quelvaric-report's
# estimate (the median of all ratios of an on run to an off run) with its
# 95 % interval. A second set of runs with progress off, in the same rounds,
# is the control: off / off shows how far whole runs on this machine differ
# when nothing differs, the floor under which on / off says nothing.
#   bench/progress_cost.sh <build> [rounds] [processes]
set -eu
build=$(cd "$1" && pwd)
rounds=${2:-10}
processes=${3:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/quelvaric-progress-cost-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/on" "$work/off" "$work/control"

run() {
  if [ "$1" = on ]; then
    (cd "$work/on" && env -u QUELVARIC_PROGRESS_INTERVAL -u QUELVARIC_PROGRESS_LINES \
      "$build/launcher" -n "$processes" "$build/quelvaric" </dev/null >/dev/null 2>>"$work/on.err")
  else
    (cd "$work/$1" && QUELVARIC_PROGRESS_INTERVAL=0 \
      "$build/launcher" -n "$processes" "$build/quelvaric" </dev/null >/dev/null 2>>"$work/$1.err")
  fi
  rm -f "$work/$1"/data64-windows-*
}

round=0
while [ $round -lt "$rounds" ]; do
  # Each round starts with another of the three, so that none always runs
  # on a machine the one before left warm.
  case $((round % 3)) in
    0) run on; run off; run control ;;
    1) run off; run control; run on ;;
    2) run control; run on; run off ;;
  esac
  round=$((round + 1))
done

for side in on control; do
  "$build/quelvaric-report" compare "$work"/off/results_*.txt -- "$work/$side"/results_*.txt \
    --format csv >"$work/$side.csv" 2>/dev/null || true
done
echo "Whole runs of $processes processes, $rounds rounds of progress on, off and off again:"
python3 - "$work/on.csv" "$work/control.csv" <<'PYTHON'
import csv, sys

def ratios(path):
    kept = {}
    for row in csv.DictReader(open(path)):
        if (row["scope"], row["statistic"]) in (("single_node", "rate"), ("workers", "total")):
            scope = "rank 0" if row["scope"] == "single_node" else "job total"
            shown = "%.3f" % float(row["estimate"]) if row["estimate"] else "-"
            if row["interval_low"]:
                shown += " (%.3f-%.3f)" % (float(row["interval_low"]), float(row["interval_high"]))
            kept[(row["measurement"], scope)] = shown
    return kept

on, control = ratios(sys.argv[1]), ratios(sys.argv[2])
print("  %-20s %-10s %-22s %s" % ("measurement", "", "on / off", "off / off (control)"))
for key in on:
    print("  %-20s %-10s %-22s %s" % (key[0], key[1], on[key], control.get(key, "-")))
PYTHON
echo "  ($(grep -c '^quelvaric: ' "$work/on.err") lines on standard error in the runs with progress on)"
