#!/bin/bash
# A batch job of the benchmark: three processes, in the folder sbatch is
# called from (put it on the storage to judge). Submit with
#   sbatch scripts/quelvaric.sbatch
# QUELVARIC names the program (default: the MPICH build of this checkout;
# for the copy installed under <prefix>/share/quelvaric, <prefix>/bin's;
# else quelvaric on PATH, as a loaded module puts it); QUELVARIC_PMI names
# srun's plugin for its MPI: pmi2 for MPICH, pmix for Open MPI.
#SBATCH --job-name=quelvaric
#SBATCH --ntasks=3
#SBATCH --time=00:15:00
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
srun --mpi="${QUELVARIC_PMI:-pmi2}" "$program"
