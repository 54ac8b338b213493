#!/bin/bash
# Runs the benchmark across the hosts of the emulated cluster
# (scripts/emulated-cluster.sh): MPICH's mpiexec and Open MPI's mpirun, each
# starting its processes over ssh, on a local shared folder and on an sshfs
# share served by a storage host; a worker whose folder is missing or whose
# share is not mounted; a host cut off the network mid-run and a host whose
# sshd is down, which must end the job with a message, never in silence;
# the sshfs storage host cut off mid-measurement, whose every process rank 0
# must name stalled within the stall bound and then failing as the share
# dies, before the launcher's bound ends it;
# and GlusterFS volumes of two storage hosts, distributed and replicated,
# each with a complete run and a run during which a storage host is cut off.
#
#   hosts_test.sh <MPICH build folder> <Open MPI build folder> [--full]
#
# --full adds the runs of the real program at its fixed counts across the
# hosts that the manual gives (docs/cluster.md, the blocks marked
# "emulated-hosts"), run as written from the checkout, with a host file
# under each MPI; the build folders must then be the checkout's
# build/mpich and build/openmpi, which those lines name. Exits 77 (skipped)
# where the cluster cannot be built (not root, no namespaces, no sshd or
# FUSE).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cluster="$here/../../scripts/emulated-cluster.sh"

# results_file_fault <results file> <report tool>: says what is wrong with
# the results file of a run of three processes on qv1 to qv3, and fails, or
# says nothing: each worker's 12 lines name its own host (worker k runs on
# qv(k+1)), and quelvaric-report reads the file as complete.
results_file_fault() {
  local file=$1 report=$2 k host lines shown
  for k in 1 2; do
    host="qv$((k + 1))"
    lines=$(grep -c "^Thread:$k @" "$file")
    [ "$lines" = 12 ] || { echo "worker $k has $lines lines, not 12"; return 1; }
    [ "$(grep "^Thread:$k @" "$file" | grep -c -v "^Thread:$k @$host")" = 0 ] ||
      { echo "a line of worker $k names another host than $host"; return 1; }
  done
  if [ -x "$report" ]; then
    shown=$("$report" show "$file" 2>&1 >/dev/null) ||
      { echo "quelvaric-report does not read the results file as complete: $shown"; return 1; }
  fi
}

# context_fault <results file> <report tool> <working folder> <json file>:
# says what is wrong with the run's context, as quelvaric-report reads it,
# and fails, or says nothing: ranks 0 to 2 on qv1 to qv3, and rank 0's
# folder on the file system type and source that findmnt gives on qv1.
context_fault() {
  local file=$1 report=$2 folder=$3 json=$4 system
  [ -x "$report" ] || return 0
  system=$(findmnt -n -v -o FSTYPE,SOURCE --target "$folder") || { echo "findmnt cannot tell $folder"; return 1; }
  "$report" show --json "$file" >"$json" 2>/dev/null || { echo "show --json failed"; return 1; }
  python3 - "$json" "$system" <<'PY'
import json, sys
context = json.load(open(sys.argv[1]))["runs"][0]["context"]
if context is None:
    sys.exit("the run has no context")
hosts = [context["hosts"][rank["host"]]["name"] for rank in context["ranks"]]
if hosts != ["qv1", "qv2", "qv3"]:
    sys.exit("the context's hosts are %s" % hosts)
folder = context["folders"][context["ranks"][0]["folder"]]
seen = "%s %s" % (folder["file_system"], folder["mount_source"])
if seen.split() != sys.argv[2].split():
    sys.exit("rank 0's folder is recorded as %s, findmnt says %s" % (seen, sys.argv[2]))
PY
}

# ------------------------------------------------------------ on the cluster
# Runs on qv1: QV_HOSTS, QV_WORK, QV_DISK and QV_CTL come from the cluster.
if [ "${1:-}" = "--scenario" ]; then
  scenario=$2 mpich=$3 openmpi=$4
  out=$(mktemp -d /tmp/quelvaric-hosts-out-XXXXXX)
  trap 'rm -rf "$out"' EXIT
  failures=0
  fail() { echo "FAILED [$scenario]: $*"; failures=$((failures + 1)); }

  # launch <mpich|openmpi> <program> [launcher options...]: the job of three
  # processes, one per host, started over ssh.
  launch() {
    local mpi=$1 program=$2
    shift 2
    if [ "$mpi" = mpich ]; then
      "$mpich/launcher" -launcher ssh -hosts "$QV_HOSTS" "$@" -n 3 "$program"
    else
      # Only TCP and the process itself: every message between hosts goes
      # over the network, none through shared memory.
      "$openmpi/launcher" --host "$QV_HOSTS" --mca btl tcp,self "$@" -n 3 "$program"
    fi
  }
  small() { if [ "$1" = mpich ]; then echo "$mpich/tests/quelvaric_small"; else echo "$openmpi/tests/quelvaric_small"; fi; }
  # For timeout and bash -c, which start launch in a process of its own.
  export -f launch
  export mpich openmpi

  # The files a complete run leaves in folder, every worker line naming its
  # own host, and a results file that quelvaric-report reads as complete.
  check_complete_run() { # <folder> <report tool>
    local folder=$1 report=$2 results
    results=$(ls "$folder" | grep -c '^results_drives_windows_clusters @ qv1 @ local date .*\.txt$')
    [ "$results" = 1 ] || { fail "expected one results file named after qv1, found $results"; return; }
    local file fault
    file=$(ls "$folder"/results_drives_windows_clusters*.txt)
    fault=$(results_file_fault "$file" "$report") || fail "$fault"
    for k in 1 2; do
      local host="qv$((k + 1))"
      [ -f "$folder/data64-windows-$k @$host" ] && [ -f "$folder/data64-windows-$k @$host.tmp" ] ||
        fail "worker $k's files are not in the shared folder"
    done
    [ -f "$folder/data64-windows-single" ] || fail "rank 0's data file is not in the shared folder"
    compgen -G "$folder/quelvaric-folder-mark*" >/dev/null && fail "the run's folder marker was left behind"
    fault=$(context_fault "$file" "$report" "$QV_WORK" "$out/context.json" 2>&1) || fail "context: $fault"
  }

  # expect_run <name> <mpi> <program> [launcher options]: exit 0, nothing on
  # standard error, a complete run in the shared folder.
  expect_run() {
    local name=$1 mpi=$2 program=$3 status=0
    shift 3
    rm -rf "$QV_WORK"/*
    timeout 300 bash -c 'cd "$QV_WORK" && "$@"' launch launch "$mpi" "$program" "$@" \
      </dev/null >"$out/console" 2>"$out/errors" || status=$?
    [ "$status" = 0 ] || fail "$name: exit status $status"
    # The program's own lines on standard error: none in a healthy run. The
    # launchers' are theirs (Open MPI's ssh starter, for one, often says
    # that a setpgid of its ssh child failed, a race of its own), and a
    # launcher that fails makes the status non-zero.
    grep '^quelvaric' "$out/errors" | grep -v '^quelvaric: progress: ' >"$out/errors.own" || true
    [ -s "$out/errors.own" ] && { sed 's/^/  stderr: /' "$out/errors.own"; fail "$name: the program wrote to standard error"; }
    local folder=$QV_WORK
    [ -n "${QV_SHARE_DISK:-}" ] && folder=$QV_SHARE_DISK
    if [ "$mpi" = mpich ]; then check_complete_run "$folder" "$mpich/quelvaric-report"; else check_complete_run "$folder" "$openmpi/quelvaric-report"; fi
    echo "ok [$scenario] $name"
  }

  # expect_ended <name> <bound in seconds> <command...>: the job ends within
  # the bound, with a non-zero status. What the launcher said is shown; it
  # does not always say something (MPICH's time-out may end a job silently
  # but for its status).
  expect_ended() {
    local name=$1 bound=$2 status=0 start=$SECONDS
    shift 2
    timeout "$bound" bash -c '"$@"' run "$@" </dev/null >"$out/console" 2>"$out/errors" || status=$?
    local seconds=$((SECONDS - start))
    [ "$status" = 124 ] && { fail "$name: still running after $bound s (a silent hang)"; return; }
    [ "$status" != 0 ] || fail "$name: exit status 0"
    echo "ok [$scenario] $name: ended after ${seconds} s with status $status: $(grep -h -i -E 'timeout|timed out|refused|unable|error|abort|terminat' "$out/errors" "$out/console" | sed -n '1s/^\(.\{0,150\}\).*/\1/p')"
  }

  # expect_foreign_folder <name> <mpi> <worker rank> <host> <text>
  expect_foreign_folder() {
    local name=$1 mpi=$2 rank=$3 host=$4 text=$5
    rm -rf "$QV_WORK"/*
    (cd "$QV_WORK" && timeout 120 bash -c '"$@"' launch launch "$mpi" "$(small "$mpi")") \
      </dev/null >"$out/console" 2>"$out/errors" || fail "$name: exit status $?"
    local warning="Thread:$rank @$host worked in $text"
    grep -q -F "quelvaric: warning: $warning" "$out/errors" || { cat "$out/errors"; fail "$name: no warning on standard error"; }
    local folder=$QV_WORK
    [ -n "${QV_SHARE_DISK:-}" ] && folder=$QV_SHARE_DISK
    local last
    last=$(tail -n 1 "$folder"/results_drives_windows_clusters*.txt)
    case "$last" in
      "Warning: $warning"*) ;;
      *) fail "$name: the results file does not end with the warning but with: $last" ;;
    esac
    echo "ok [$scenario] $name"
  }

  # expect_storage_cut <name> <expected status> <mpi>: a small run during
  # which a storage host is cut off. The job's processes are held once rank
  # 0 has created the results file, the storage host whose brick does not
  # hold that file is cut off, and they go on: what they do on the volume
  # from then on meets the missing brick, and the results file stays whole.
  expect_storage_cut() {
    local name=$1 expected=$2 mpi=$3 status=0 program
    local bricks
    bricks=$(dirname "$QV_CTL")
    program=$(small "$mpi")
    rm -rf "$QV_WORK"/*
    (for _ in $(seq 6000); do
       compgen -G "$bricks/brick.qvstore*/brick/work/results_drives_windows_clusters*" >/dev/null && break
       sleep 0.005
     done
     pkill -STOP -x quelvaric_small
     cut=qvstore2
     if ! compgen -G "$bricks/brick.qvstore/brick/work/results_drives_windows_clusters*" >/dev/null; then
       cut=qvstore
     fi
     echo "cutting off $cut" >"$out/cut"
     "$QV_CTL" cut "$cut"
     pkill -CONT -x quelvaric_small) &
    local cutter=$!
    timeout 300 bash -c 'cd "$QV_WORK" && "$@"' launch launch "$mpi" "$program" \
      </dev/null >"$out/console" 2>"$out/errors" || status=$?
    wait "$cutter"
    [ "$status" = "$expected" ] || { sed -n '1,20s/^/  stderr: /p' "$out/errors"; fail "$name: exit status $status, not $expected"; }
    local file
    file=$(ls "$QV_WORK"/results_drives_windows_clusters*.txt)
    if [ "$expected" = 0 ]; then
      grep -q "its figures do not describe completed file operations" "$out/errors" &&
        fail "$name: a measurement failed"
      "$openmpi/quelvaric-report" show "$file" >"$out/show" 2>&1 ||
        { cat "$out/show"; fail "$name: quelvaric-report does not read the results file as complete"; }
    else
      grep -q "its figures do not describe completed file operations" "$out/errors" ||
        fail "$name: no failed measurement warned on standard error"
      grep -q "^Warning: Thread:.*its figures do not describe completed file operations" "$file" ||
        fail "$name: the results file marks no failed measurement"
      "$openmpi/quelvaric-report" show "$file" >"$out/show" 2>&1 || true
      grep -q "^Failed measurements" "$out/show" || { cat "$out/show"; fail "$name: quelvaric-report marks no failed measurement"; }
    fi
    echo "ok [$scenario] $name: $(cat "$out/cut"), status $status; $(grep -c 'do not describe completed' "$out/errors") failed measurements warned"
  }

  # expect_stall_named <mpi>: a full run on the sshfs share with progress
  # every 2 s and a stall bound of 5 s; once rank 0 has said where it and the
  # job stand, the storage host is cut off. Rank 0 must name every rank's
  # stall within the bound (and a little for a worker's status on its way),
  # then, as the share dies (sshfs gives up on the connection, and every
  # operation fails after a wait), every rank as failing; and the launcher's
  # bound must end the job.
  expect_stall_named() {
    local mpi=$1 interval=2 stall=5 bound=60 name="$1, sshfs storage host cut off mid-measurement"
    local program="$mpich/quelvaric"
    [ "$mpi" = openmpi ] && program="$openmpi/quelvaric"
    # Nothing of this shell may wait on the share once it is cut.
    cd /
    rm -rf "${QV_DISK:?}/work"/*
    stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }
    export QUELVARIC_PROGRESS_INTERVAL=$interval QUELVARIC_STALL_BOUND=$stall
    local start=$EPOCHREALTIME
    {
      if [ "$mpi" = mpich ]; then
        MPIEXEC_TIMEOUT=$bound timeout 120 bash -c 'cd "$QV_WORK" && "$@"' launch launch mpich "$program"
      else
        timeout 120 bash -c 'cd "$QV_WORK" && "$@"' launch launch openmpi "$program" --timeout "$bound"
      fi </dev/null 2>&1 >"$out/console"
      echo $? >"$out/status"
    } | stamp >"$out/errors" &
    local job=$!
    local seen=0
    for _ in $(seq 600); do
      seen=$(grep -c -E "quelvaric: progress: (rank 0 @ qv1|job: 2 workers): stream handling" "$out/errors")
      [ "$seen" -ge 2 ] && break
      sleep 0.1
    done
    local cut_at=$EPOCHREALTIME
    "$QV_CTL" cut qvstore
    wait "$job"
    local ended_at=$EPOCHREALTIME
    "$QV_CTL" restore qvstore
    unset QUELVARIC_PROGRESS_INTERVAL QUELVARIC_STALL_BOUND
    local status
    status=$(cat "$out/status")
    [ "$status" != 0 ] || fail "$name: exit status 0"
    [ "$status" != 124 ] || fail "$name: still running after 120 s, its bound of $bound s notwithstanding"
    local rank kind
    for rank in 0 1 2; do
      for kind in "stall:.*no answer from the file system for" "failing:.*most file operations fail"; do
        local said
        said=$(awk -v cut="$cut_at" -v who="rank $rank @ qv$((rank + 1))" -v kind="$kind" '
          $1 >= cut && $0 ~ ("quelvaric: " kind) && index($0, who) { printf "%.1f", $1 - cut; exit }' "$out/errors")
        if [ -z "$said" ]; then
          fail "$name: rank $rank on qv$((rank + 1)) was not named (${kind%%:*})"
        elif [ "${kind%%:*}" = stall ] && awk -v said="$said" -v most="$((stall + 3))" 'BEGIN { exit !(said > most) }'; then
          fail "$name: rank $rank was named stalled $said s after the cut, later than the bound of $stall s"
        else
          echo "   rank $rank named (${kind%%:*}) $said s after the cut"
        fi
      done
    done
    grep -q -E "^[0-9.]+ quelvaric: (stall|failing): " <(awk -v cut="$cut_at" '$1 < cut' "$out/errors") &&
      fail "$name: a stall or failure named before the cut"
    grep -q -E "quelvaric: progress: rank [12] @" "$out/errors" &&
      fail "$name: a worker said its own progress lines, not rank 0 for the job"
    [ "$seen" -ge 2 ] || fail "$name: rank 0 said no line of its own and the job's before the cut"
    echo "ok [$scenario] $name: named stalled within the bound of $stall s, then failing; the launcher's bound ended the job after $(awk -v a="$start" -v b="$ended_at" 'BEGIN { printf "%.0f", b - a }') s with status $status"
    awk '/quelvaric: (stall|failing):/ && shown++ < 4 { sub(/^[0-9.]* /, "   "); print }' "$out/errors"
  }

  case "$scenario" in
    openmpi-sshfs-stall)
      expect_stall_named openmpi
      ;;
    mpich-sshfs-stall)
      expect_stall_named mpich
      ;;
    openmpi-glusterfs-distributed)
      expect_run "Open MPI, GlusterFS distributed volume" openmpi "$(small openmpi)"
      expect_storage_cut "Open MPI, GlusterFS distributed, a storage host cut off mid-run" 5 openmpi
      ;;
    openmpi-glusterfs-replicated)
      expect_run "Open MPI, GlusterFS replicated volume" openmpi "$(small openmpi)"
      expect_storage_cut "Open MPI, GlusterFS replicated, a storage host cut off mid-run" 0 openmpi
      ;;
    mpich-glusterfs-distributed)
      expect_run "MPICH, GlusterFS distributed volume" mpich "$(small mpich)"
      ;;
    mpich-local)
      expect_run "MPICH, ssh launcher, local shared folder" mpich "$(small mpich)"
      ;;
    mpich-tcp-finalize)
      # Over TCP, Debian 12's MPICH often stays in MPI_Finalize: the
      # processes end by the program's bound, rank 0 says so, the run and
      # its results file are complete, and the launcher ends with the run's
      # status (0), whatever Hydra reports. Up to three runs, until one
      # shows it.
      seen=""
      for attempt in 1 2 3; do
        rm -rf "$QV_WORK"/*
        status=0 start=$SECONDS
        timeout 120 bash -c 'cd "$QV_WORK" && "$@"' launch launch mpich "$(small mpich)" \
          </dev/null >"$out/console" 2>"$out/errors" || status=$?
        [ "$status" = 124 ] && { fail "MPICH over TCP: still running after 120 s"; break; }
        check_complete_run "$QV_WORK" "$mpich/quelvaric-report"
        if grep -q '^quelvaric: note: MPI_Finalize has not returned 20 s' "$out/errors"; then
          seen="run $attempt ended by the bound after $((SECONDS - start)) s, launcher status $status"
          [ "$status" = 0 ] || fail "MPICH over TCP: the bound ended a complete run, but the status is $status"
          break
        fi
        [ "$status" = 0 ] || fail "MPICH over TCP: status $status without the bound"
      done
      echo "ok [$scenario] MPICH over TCP across hosts: ${seen:-MPI_Finalize returned in each of 3 runs}"
      ;;
    mpich-sshfs)
      QV_SHARE_DISK="$QV_DISK/work" expect_run "MPICH, ssh launcher, sshfs share" mpich "$(small mpich)"
      # The run on the share against one on qv1's own disk: their contexts
      # tell the storage apart.
      mkdir -p "$out/share" "$out/local"
      cp "$QV_DISK/work"/results_drives_windows_clusters* "$out/share/"
      (cd "$out/local" && timeout 120 "$mpich/launcher" -n 1 "$(small mpich)") </dev/null >/dev/null 2>&1 ||
        fail "a run on qv1's own disk failed"
      "$mpich/quelvaric-report" compare --json "$out/share" -- "$out/local" >"$out/compared.json" 2>/dev/null
      if grep -F "rank 0's file system differs: A fuse.sshfs, B " "$out/compared.json" >/dev/null; then
        echo "ok [$scenario] compare names the other storage of a run on the share and one on a local disk"
      else
        fail "compare of the share's run and the local one does not name their storage"
      fi
      ;;
    mpich-missing)
      # Hydra's proxy on qv3 says "unable to change wdir", though its
      # message does not always reach the console before the job is torn down.
      expect_ended "MPICH, working folder missing on qv3" 60 launch mpich "$(small mpich)"
      ;;
    openmpi-local)
      expect_run "Open MPI, ssh launcher, TCP, local shared folder" openmpi "$(small openmpi)"
      ;;
    openmpi-sshfs)
      QV_SHARE_DISK="$QV_DISK/work" expect_run "Open MPI, ssh launcher, TCP, sshfs share" openmpi "$(small openmpi)"
      ;;
    openmpi-missing)
      expect_foreign_folder "Open MPI, working folder missing on qv3" openmpi 2 qv3 \
        "/root, not in the coordinator's working folder $QV_WORK"
      ;;
    openmpi-unmounted)
      QV_SHARE_DISK="$QV_DISK/work" expect_foreign_folder "Open MPI, share not mounted on qv2" openmpi 1 qv2 \
        "$QV_WORK, a folder of the same path that is not the coordinator's"
      ;;
    faults)
      # A host cut off the network while the job runs: qv3 goes once all
      # three processes of the job have started, and the launcher's time-out
      # ends the job. The processes are held while the cut is made, so that a
      # small run cannot end before it: workers finish a small workload in a
      # fraction of a second, and under MPICH, whose hosts here share memory,
      # a job whose processes were all past their start would not need the
      # network again.
      for mpi in openmpi mpich; do
        rm -rf "$QV_WORK"/*
        (for _ in $(seq 3000); do [ "$(pgrep -c -x quelvaric_small)" -ge 3 ] && break; sleep 0.005; done
         pkill -STOP -x quelvaric_small
         "$QV_CTL" cut qv3
         pkill -CONT -x quelvaric_small) &
        cutter=$!
        if [ "$mpi" = mpich ]; then
          MPIEXEC_TIMEOUT=15 expect_ended "MPICH, qv3 cut off mid-run, MPIEXEC_TIMEOUT=15" 60 launch mpich "$(small mpich)"
        else
          expect_ended "Open MPI, qv3 cut off mid-run, --timeout 15" 60 launch openmpi "$(small openmpi)" --timeout 15
        fi
        wait "$cutter"
        "$QV_CTL" restore qv3
      done
      # sshd down on qv3 before the launch.
      "$QV_CTL" sshd-down qv3
      MPIEXEC_TIMEOUT=15 expect_ended "MPICH, sshd down on qv3, MPIEXEC_TIMEOUT=15" 60 launch mpich "$(small mpich)"
      expect_ended "Open MPI, sshd down on qv3" 60 launch openmpi "$(small openmpi)" --timeout 15
      ;;
  esac
  [ "$failures" = 0 ]
  exit $?
fi

# --------------------------------------------------------------- the driver
mpich=$(cd "$1" && pwd)
openmpi=$(cd "$2" && pwd)
full=${3:-}
self="$here/hosts_test.sh"
status=0 skipped=0
run_cluster() { # <cluster options...> -- <scenario>
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  local scenario=$2 start=$SECONDS result=0
  "$cluster" "${options[@]}" -- "$self" --scenario "$scenario" "$mpich" "$openmpi" || result=$?
  echo "   ($scenario: $((SECONDS - start)) s)"
  if [ "$result" = 77 ]; then skipped=1; elif [ "$result" != 0 ]; then status=1; fi
}
# MPICH (Debian 12's, over UCX) never leaves MPI_Finalize when its processes
# talk over TCP; its jobs run with the hosts sharing the IPC namespace, where
# it passes messages through shared memory. Open MPI covers the network.
run_cluster --shared-ipc -- mpich-local
run_cluster -- mpich-tcp-finalize
run_cluster --shared-ipc --share sshfs -- mpich-sshfs
run_cluster --shared-ipc --share sshfs -- mpich-sshfs-stall
run_cluster --shared-ipc --missing qv3 -- mpich-missing
run_cluster -- openmpi-local
run_cluster --share sshfs -- openmpi-sshfs
run_cluster --share sshfs -- openmpi-sshfs-stall
run_cluster --missing qv3 -- openmpi-missing
run_cluster --share sshfs --unmounted qv2 -- openmpi-unmounted
run_cluster --shared-ipc -- faults
run_cluster --share glusterfs-distributed -- openmpi-glusterfs-distributed
run_cluster --share glusterfs-replicated -- openmpi-glusterfs-replicated
run_cluster --shared-ipc --share glusterfs-distributed -- mpich-glusterfs-distributed

# The manual's command lines for the emulated hosts, each block as written,
# from the checkout, with HOME in a folder of the test's own (the lines keep
# their results files under ~/emulated).
checkout=$(cd "$here/../.." && pwd)
documented_blocks() { # <mpi>: the lines of the block marked for it
  awk -v mark="<!-- emulated-hosts: $1 -->" '
    $0 == mark { marked = 1; next }
    marked && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$checkout/docs/cluster.md"
}
run_documented() { # <mpi>
  local mpi=$1 lines work status=0 start=$SECONDS failed="" results
  lines=$(documented_blocks "$mpi")
  if [ -z "$lines" ]; then echo "FAILED: docs/cluster.md has no block marked for $mpi"; return 1; fi
  work=$(mktemp -d /tmp/quelvaric-documented-XXXXXX)
  mkdir "$work/home"
  (cd "$checkout" && HOME=$work/home bash -e -c "$lines") </dev/null >"$work/console" 2>"$work/errors" ||
    status=$?
  if [ "$status" = 77 ]; then skipped=1; rm -rf "$work"; return 0; fi
  [ "$status" = 0 ] || failed="exit status $status"
  results=$(find "$work/home/emulated/$mpi" -name 'results_drives_windows_clusters @ qv1 @ *.txt' 2>/dev/null)
  if [ -z "$failed" ] && [ "$(printf '%s\n' "$results" | grep -c .)" != 1 ]; then
    failed="not one results file of qv1 in ~/emulated/$mpi"
  fi
  if [ -z "$failed" ]; then failed=$(results_file_fault "$results" "$mpich/quelvaric-report"); fi
  if [ -n "$failed" ]; then
    echo "FAILED [documented-$mpi] the manual's lines: $failed"
    printf '%s\n' "$lines" | sed 's/^/  line: /'
    tail -n 5 "$work/errors" | sed 's/^/  stderr: /'
    status=1
  else
    echo "ok [documented-$mpi] the manual's lines for the emulated hosts, as written: a complete run on qv1 to qv3"
    status=0
  fi
  echo "   (documented-$mpi: $((SECONDS - start)) s)"
  rm -rf "$work"
  return "$status"
}
if [ "$full" = --full ]; then
  if [ "$mpich" != "$checkout/build/mpich" ] || [ "$openmpi" != "$checkout/build/openmpi" ]; then
    echo "FAILED: --full runs the manual's lines, which name the checkout's build/mpich and build/openmpi"
    status=1
  else
    run_documented mpich || status=1
    run_documented openmpi || status=1
  fi
fi
if [ "$skipped" = 1 ] && [ "$status" = 0 ]; then
  echo "SKIPPED: the emulated cluster cannot be built here"
  exit 77
fi
[ "$status" = 0 ] && echo "PASSED" || echo "FAILED"
exit "$status"
