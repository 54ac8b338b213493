#!/bin/bash
# Runs the benchmark under Slurm: a real controller and one slurmd per node
# (qv1, qv2, qv3, each with its own host name), with munge, all on this
# machine and all stopped at the end. The jobs: srun --mpi=pmi2 with MPICH,
# srun --mpi=pmix with Open MPI, salloc with the build's launcher, sbatch
# --wait of scripts/quelvaric.sbatch, and srun with a plugin that does not
# match the MPI, which the program must refuse.
#
#   slurm_test.sh <MPICH build folder> <Open MPI build folder>
#
# Exits 77 (skipped) where it cannot run: not root, no Slurm or munge.
set -uo pipefail

mpich=$(cd "$1" && pwd)
openmpi=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
batch_script="$here/../../scripts/quelvaric.sbatch"

if [ "${3:-}" != --in-namespace ]; then
  why=""
  if [ "$(id -u)" -ne 0 ]; then why="needs root"
  elif ! command -v slurmctld slurmd srun munged >/dev/null; then why="needs slurmctld, slurmd, the Slurm client and munge"
  elif ! unshare --uts --mount true 2>/dev/null; then why="needs UTS and mount namespaces"
  fi
  if [ -n "$why" ]; then echo "SKIPPED: $why"; exit 77; fi
  # A mount namespace of its own, so that nothing the daemons mount or
  # bind outlives the test.
  exec unshare --mount --propagation private "$0" "$1" "$2" --in-namespace
fi

state=$(mktemp -d /tmp/quelvaric-slurm-XXXXXX)
chmod 755 "$state"
pids=()
cleanup() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  # Every process of a job step runs under a slurmd; what is left of them
  # goes with the daemons.
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  [ ${#pids[@]} -gt 0 ] && kill -KILL "${pids[@]}" 2>/dev/null
  pkill -KILL -f "$state" 2>/dev/null
  rm -rf "$state"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# munge with a key and a socket of its own.
dd if=/dev/urandom of="$state/munge.key" bs=1024 count=1 status=none
chmod 400 "$state/munge.key"
munged -F -f --key-file="$state/munge.key" --socket="$state/munge.sock" \
  --pid-file="$state/munged.pid" --log-file="$state/munged.log" --seed-file="$state/munge.seed" \
  2>>"$state/munged.err" &
pids+=($!)

port=$((20000 + RANDOM % 30000))
controller=$(hostname)
cat >"$state/slurm.conf" <<CONF
ClusterName=qv
SlurmctldHost=$controller(127.0.0.1)
SlurmctldPort=$port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$state/munge.sock
CredType=cred/munge
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool-%n
SlurmctldPidFile=$state/ctld.pid
SlurmdPidFile=$state/slurmd-%n.pid
SlurmctldLogFile=$state/ctld.log
SlurmdLogFile=$state/slurmd-%n.log
TmpFS=$state/tmp-%n
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
EnforcePartLimits=ALL
ReturnToService=2
MinJobAge=4
MpiDefault=none
NodeName=qv1 NodeAddr=127.0.0.1 Port=$((port + 1)) CPUs=2 State=UNKNOWN
NodeName=qv2 NodeAddr=127.0.0.1 Port=$((port + 2)) CPUs=2 State=UNKNOWN
NodeName=qv3 NodeAddr=127.0.0.1 Port=$((port + 3)) CPUs=2 State=UNKNOWN
# Long enough for the batch script's own time limit, which a submission
# without --time asks for.
PartitionName=qv Nodes=qv1,qv2,qv3 Default=YES MaxTime=300 State=UP
CONF
export SLURM_CONF="$state/slurm.conf"
printf '127.0.0.1 localhost %s qv1 qv2 qv3\n' "$controller" >"$state/hosts"
mkdir -p "$state/ctld"
for _ in $(seq 50); do [ -S "$state/munge.sock" ] && break; sleep 0.1; done

slurmctld -D -i -f "$SLURM_CONF" 2>>"$state/ctld.err" &
pids+=($!)
for node in qv1 qv2 qv3; do
  mkdir -p "$state/tmp-$node" "$state/spool-$node"
  unshare --uts --mount --propagation private sh -c \
    'hostname "$1" && mount --bind "$2/hosts" /etc/hosts && exec slurmd -D -N "$1" -f "$SLURM_CONF"' \
    slurmd "$node" "$state" 2>>"$state/slurmd-$node.err" &
  pids+=($!)
done
for _ in $(seq 100); do
  idle=$(timeout 5 sinfo -h -o '%t %D' 2>/dev/null | awk '$1 == "idle" { print $2 }')
  [ "$idle" = 3 ] && break
  sleep 0.2
done
if [ "${idle:-}" != 3 ]; then
  tail -5 "$state"/*.log "$state"/*.err
  fail "the three nodes did not come up"
  exit 1
fi
echo "ok: slurmctld and three slurmd up"

work="$state/work"
mkdir "$work"

# The run's output in folder: one results file named after qv1, every worker
# line naming the node of its task, every data file.
check_run() { # <name> <status> <errors file> <folder>
  local name=$1 status=$2 errors=$3 folder=$4
  [ "$status" = 0 ] || fail "$name: exit status $status"
  # The program's own lines on standard error (none in a healthy run but its
  # progress lines); the launcher's and Slurm's are theirs, and their
  # failures show in the status.
  grep '^quelvaric: ' "$errors" | grep -v '^quelvaric: progress: ' >"$errors.own" || true
  [ -s "$errors.own" ] && { sed 's/^/  stderr: /' "$errors.own"; fail "$name: the program wrote to standard error"; }
  local files
  files=$(ls "$folder" | grep -c '^results_drives_windows_clusters @ qv1 @ .*\.txt$')
  [ "$files" = 1 ] || { ls "$folder"; fail "$name: $files results files named after qv1"; return; }
  local file
  file=$(ls "$folder"/results_drives_windows_clusters*.txt)
  for k in 1 2; do
    [ "$(grep -c "^Thread:$k @qv" "$file")" = 12 ] || fail "$name: worker $k's lines"
    local host
    host=$(grep -m1 "^Thread:$k @" "$file" | sed -E 's/^Thread:[0-9]+ @(qv[0-9]).*/\1/')
    [ -f "$folder/data64-windows-$k @$host" ] || fail "$name: worker $k's data file"
  done
  [ "$(grep -h -o '^Thread:[0-9] @qv[0-9]' "$file" | sort -u | sed 's/.*@//' | sort -u | wc -l)" = 2 ] ||
    fail "$name: the workers did not run on two other nodes"
  echo "ok: $name"
}

# job <name> <command...>: in a fresh working folder, bounded in time.
job() {
  local name=$1 status=0
  shift
  rm -rf "$work"/*
  (cd "$work" && timeout 180 "$@") </dev/null >"$state/console" 2>"$state/errors" || status=$?
  check_run "$name" "$status" "$state/errors" "$work"
}

# Tasks are spread one per node, so that every worker runs on a node of its own.
spread="-N 3 -n 3 --ntasks-per-node=1 --time=2"
job "srun --mpi=pmi2 with MPICH" srun $spread --mpi=pmi2 "$mpich/tests/quelvaric_small"
OMPI_MCA_btl_tcp_if_include=lo OMPI_MCA_oob_tcp_if_include=lo \
  job "srun --mpi=pmix with Open MPI" srun $spread --mpi=pmix "$openmpi/tests/quelvaric_small"
job "salloc with the MPICH build's launcher" \
  salloc -Q $spread "$mpich/launcher" -n 3 "$mpich/tests/quelvaric_small"

# The batch script, as a user submits it: each job in a folder of its own
# under quelvaric-runs, console and messages beside it in the submission
# folder. The jobs' folders stay, as the archive read at the end.
rm -rf "$work"/*
runs="$work/quelvaric-runs"
# batch_job <name> <console file> <errors file>: checks the job sbatch
# reported in its console, and moves its .out and .err to the state folder.
batch_job() {
  local name=$1 console=$2 status=$3
  job_id=$(sed -n 's/^Submitted batch job \([0-9][0-9]*\).*/\1/p' "$console")
  local out="$work/quelvaric-$job_id.out" err="$work/quelvaric-$job_id.err"
  [ -n "$job_id" ] && [ -f "$out" ] && [ -f "$err" ] || { fail "$name: the job's output files are missing"; return 1; }
  mv "$out" "$err" "$state/"
  run_folder=$(ls -d "$runs"/*-job"$job_id")
  case $(basename "$run_folder") in
    [0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]-job"$job_id") ;;
    *) fail "$name: the job's folder is not named <date>-job<id>: $run_folder" ;;
  esac
  grep -F "quelvaric.sbatch: the run's folder is $run_folder" "$state/quelvaric-$job_id.err" >/dev/null ||
    fail "$name: .err does not name the job's folder"
  grep "Press Enter to Exit." "$state/quelvaric-$job_id.out" >/dev/null ||
    fail "$name: the console lines are not in the job's output"
  [ -z "$(ls "$work" | grep -v '^quelvaric-runs$')" ] || { ls "$work"; fail "$name: files beside the jobs' folders"; }
  if [ "$status" != none ]; then check_run "$name" "$status" "$state/quelvaric-$job_id.err" "$run_folder"; fi
}
status=0
(cd "$work" && QUELVARIC="$mpich/tests/quelvaric_small" timeout 180 \
  sbatch --wait -N 3 --ntasks-per-node=1 --time=2 "$batch_script") \
  </dev/null >"$state/console" 2>"$state/errors" || status=$?
batch_job "sbatch --wait scripts/quelvaric.sbatch" "$state/console" "$status"

# Without QUELVARIC the script takes the MPICH build of the checkout it lies
# in: here a checkout whose build holds the small program under the name
# of the real one.
checkout="$state/checkout"
mkdir -p "$checkout/scripts" "$checkout/build/mpich"
cp "$batch_script" "$checkout/scripts/"
ln -s "$mpich/tests/quelvaric_small" "$checkout/build/mpich/quelvaric"
status=0
(cd "$work" && timeout 180 sbatch --wait -N 3 --ntasks-per-node=1 --time=2 \
  "$checkout/scripts/quelvaric.sbatch") </dev/null >"$state/console" 2>"$state/errors" || status=$?
batch_job "sbatch of the script in a checkout, without QUELVARIC" "$state/console" "$status"

# The manual's crontab line, its command run as written but for the paths
# of the share and of the installed prefix (the small program under the
# installed program's name), with the script's own time limit. It removes
# the data files of a complete run and keeps its results file.
prefix="$state/prefix"
mkdir -p "$prefix/share/quelvaric" "$prefix/bin"
cp "$batch_script" "$prefix/share/quelvaric/"
ln -s "$mpich/tests/quelvaric_small" "$prefix/bin/quelvaric"
cron_line=$(sed -n '/^<!-- crontab line -->$/{n;n;p;}' "$here/../../docs/cluster.md")
cron_command=$(printf '%s\n' "$cron_line" | cut -d ' ' -f 6- |
  sed -e "s#/mnt/share/bench#$work#g" -e "s#/opt/quelvaric#$prefix#g")
case $cron_command in
  "cd $work && QUELVARIC_REMOVE_DATA=1 sbatch "*) ;;
  *) fail "the manual's crontab line is not the one tested: $cron_line" ;;
esac
status=0
(cd / && timeout 30 sh -c "$cron_command") </dev/null >"$state/console" 2>"$state/errors" || status=$?
[ "$status" = 0 ] || { cat "$state/errors"; fail "the crontab line's sbatch: exit status $status"; }
cron_job=$(sed -n 's/^Submitted batch job \([0-9][0-9]*\).*/\1/p' "$state/console")
for _ in $(seq 360); do
  [ -n "$cron_job" ] && [ -z "$(squeue -h -t PD,CF,R,CG -j "$cron_job" 2>/dev/null)" ] && break
  sleep 0.5
done
[ -n "$cron_job" ] && [ -z "$(squeue -h -t PD,CF,R,CG -j "$cron_job" 2>/dev/null)" ] || fail "the crontab line's job did not end"
if batch_job "the manual's crontab line" "$state/console" none; then
  grep -F "quelvaric.sbatch: the data files were removed; the results file stays" \
    "$state/quelvaric-$job_id.err" >/dev/null || fail "the crontab line's job: no word of the data files removed"
  ls "$run_folder"/results_drives_windows_clusters*.txt >/dev/null || fail "the crontab line's job: no results file"
  [ -z "$(ls "$run_folder" | grep '^data64-windows-')" ] || { ls "$run_folder"; fail "the crontab line's job: data files left"; }
  echo "ok: the manual's crontab line"
fi

# A run that did not complete keeps its data files, whatever the option says.
mkdir -p "$prefix/broken"
printf '#!/bin/sh\necho partial >"data64-windows-single.tmp"\nexit 3\n' >"$prefix/broken/quelvaric"
chmod 755 "$prefix/broken/quelvaric"
status=0
(cd "$work" && QUELVARIC="$prefix/broken/quelvaric" QUELVARIC_REMOVE_DATA=1 timeout 180 \
  sbatch --wait -N 1 -n 1 --time=2 "$batch_script") </dev/null >"$state/console" 2>"$state/errors" || status=$?
job_id=$(sed -n 's/^Submitted batch job \([0-9][0-9]*\).*/\1/p' "$state/console")
[ "$status" = 3 ] || fail "a run that ended with 3: the job's status is $status"
grep -F "quelvaric.sbatch: the run ended with status 3, so the data files stay" "$work/quelvaric-$job_id.err" >/dev/null ||
  fail "a run that ended with 3: .err does not say why its data files stay"
failed_folder=$(ls -d "$runs"/*-job"$job_id")
[ -f "$failed_folder/data64-windows-single.tmp" ] || fail "a run that ended with 3: its data file was removed"
rm -rf "$failed_folder" "$work/quelvaric-$job_id".*
echo "ok: the data files of a run that did not complete stay"

# The archive the jobs built, read by the manual's lines as written.
if [ -x "$mpich/quelvaric-report" ]; then
  while IFS= read -r line; do
    case $line in '```'*) continue ;; esac
    command=$(printf '%s\n' "$line" | sed -e "s#/mnt/share/bench#$work#g" -e "s#^quelvaric-report #$mpich/quelvaric-report #")
    case $line in *" compare "*) continue ;; esac  # its months are an example
    status=0
    (cd "$state" && sh -c "$command") >"$state/archive.out" 2>"$state/archive.err" || status=$?
    [ "$status" = 0 ] || { cat "$state/archive.err"; fail "the archive: $line: exit status $status"; }
  done <<LINES
$(sed -n '/^<!-- archive lines -->$/,/^```$/p' "$here/../../docs/cluster.md" | sed 1,2d)
LINES
  [ -s "$state/trend.svg" ] || fail "the archive: no trend drawn"
  echo "ok: the manual's archive lines read the jobs' folders"
fi

# srun with the plugin of the other MPI starts independent one-process jobs.
rm -rf "$work"/*
status=0
(cd "$work" && timeout 120 srun -N 2 -n 2 --ntasks-per-node=1 --time=2 --mpi=pmix \
  "$mpich/tests/quelvaric_small") </dev/null >"$state/console" 2>"$state/errors" || status=$?
[ "$status" != 0 ] || fail "a launcher not wired to the MPI: exit status 0"
[ "$(grep -c 'quelvaric: the launcher started 2 processes, but the MPI library sees a job of 1' "$state/errors")" = 1 ] ||
  { cat "$state/errors"; fail "a launcher not wired to the MPI: not refused once"; }
[ -z "$(ls "$work")" ] || fail "a launcher not wired to the MPI: files were created"
echo "ok: srun --mpi=pmix with MPICH is refused before any file is touched"

if [ "$failures" = 0 ]; then echo "PASSED"; else echo "FAILED"; fi
[ "$failures" = 0 ]
