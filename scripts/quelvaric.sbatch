#!/bin/bash
# A batch job of the benchmark. Submit it from a folder on the storage to
# judge:
#   sbatch --ntasks=32 <prefix>/share/quelvaric/quelvaric.sbatch
# Each job runs in a folder of its own, quelvaric-runs/<date>-job<id> under
# the submission folder (QUELVARIC_RUNS names another parent), which holds
# the results file and the data files; the console goes to
# quelvaric-<id>.out and progress, stalls and warnings to quelvaric-<id>.err
# in the submission folder. The time limit fits a slow network file system;
# give another with sbatch --time=HH:MM:SS.
# QUELVARIC names the program (default: the MPICH build of this checkout;
# for the copy installed under <prefix>/share/quelvaric, <prefix>/bin's;
# else quelvaric on PATH, as a loaded module puts it); QUELVARIC_PMI names
# srun's plugin for its MPI: pmi2 for MPICH, pmix for Open MPI.
# QUELVARIC_REMOVE_DATA=1 removes the job's data files (2 x 16 MiB a
# process) once the run has ended with a complete results file; the
# results file always stays.
#SBATCH --job-name=quelvaric
#SBATCH --ntasks=3
#SBATCH --time=04:00:00
#SBATCH --output=quelvaric-%j.out
#SBATCH --error=quelvaric-%j.err
# sbatch runs a copy of this script from Slurm's spool folder, so the
# checkout is found from the folder of the script as it was submitted.
checkout=$(cd "$(dirname "$(scontrol show job "${SLURM_JOB_ID:-0}" 2>/dev/null |
  sed -n 's/^ *Command=\([^ ]*\).*/\1/p')")/.." 2>/dev/null && pwd)
program=$QUELVARIC
for candidate in "${checkout:-.}/build/mpich/quelvaric" "${checkout:-.}/../bin/quelvaric" \
  "$(command -v quelvaric)"; do
  if [ -z "$program" ] && [ -n "$candidate" ] && [ -x "$candidate" ]; then program=$candidate; fi
done
program=${program:-${checkout:-.}/build/mpich/quelvaric}
if [ ! -x "$program" ]; then
  echo "quelvaric.sbatch: no program at $program; name it with QUELVARIC=<path to quelvaric>" >&2
  exit 1
fi
case $program in /*) ;; *) program=$PWD/$program ;; esac

runs=${QUELVARIC_RUNS:-${SLURM_SUBMIT_DIR:-$PWD}/quelvaric-runs}
run_folder=$runs/$(date +%Y-%m-%d)-job${SLURM_JOB_ID:-0}
if ! mkdir -p -- "$runs" || ! mkdir -- "$run_folder"; then
  echo "quelvaric.sbatch: cannot make the job's own folder $run_folder" >&2
  exit 1
fi
cd -- "$run_folder" || exit 1
echo "quelvaric.sbatch: the run's folder is $run_folder" >&2

# -K ends the whole job when a process fails, instead of leaving the
# others waiting for it until the time limit.
srun -K --mpi="${QUELVARIC_PMI:-pmi2}" "$program"
status=$?

# The run's own statuses 0, 4 and 5 say that its results file is complete;
# the file's last figure line says so too. Anything else leaves the data
# files for a look.
if [ "${QUELVARIC_REMOVE_DATA:-0}" = 1 ]; then
  results=(results_drives_windows_clusters\ @\ *.txt)
  case $status in
    0 | 4 | 5)
      if [ "${#results[@]}" = 1 ] && [ -f "${results[0]}" ] &&
        grep -q '^Among all nodes, the average high reading process per thread was:' "${results[0]}"; then
        rm -f -- data64-windows-*
        echo "quelvaric.sbatch: the data files were removed; the results file stays" >&2
      else
        echo "quelvaric.sbatch: no complete results file, so the data files stay" >&2
      fi
      ;;
    *) echo "quelvaric.sbatch: the run ended with status $status, so the data files stay" >&2 ;;
  esac
fi
exit "$status"
