#!/bin/sh
# The threads of the progress lines under ThreadSanitizer: their unit tests,
# and a job of three processes whose progress threads look, say and send
# their statuses every 10 ms while the main threads measure and exchange
# results.
#   thread_test.sh <build folder with ThreadSanitizer> <launcher>
set -eu
build=$1
launcher=$2
# UCX's hooks into madvise, which MPICH loads, run in threads that
# ThreadSanitizer has already let go of, and crash it.
export UCX_MEM_EVENTS=no
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"$build/tests/unit_tests" --gtest_filter='Progress*:JobView*:ErrorLines*:RateEstimate*'

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvaric-thread-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
(cd "$work" && QUELVARIC_PROGRESS_INTERVAL=0.01 QUELVARIC_STALL_BOUND=5 \
  "$launcher" -n 3 "$build/tests/quelvaric_small" </dev/null >"$work/console" 2>"$work/errors") ||
  status=$?
if [ "$status" -ne 0 ] || grep -q 'ThreadSanitizer' "$work/errors"; then
  cat "$work/errors" >&2
  echo "thread_test: the job under ThreadSanitizer ended with $status" >&2
  exit 1
fi
results=$(find "$work" -maxdepth 1 -name 'results_drives_windows_clusters*.txt' | wc -l)
if [ "$results" -ne 1 ] || ! grep -q '^Among all nodes, the average high reading' "$work"/results_*.txt; then
  echo "thread_test: the job under ThreadSanitizer left no whole results file" >&2
  exit 1
fi
echo "thread_test: the progress tests and a job of three processes ran clean under ThreadSanitizer"
