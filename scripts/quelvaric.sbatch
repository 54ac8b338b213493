#!/bin/bash
# A batch job of the benchmark: three processes, in the folder sbatch is
# called from (put it on the storage to judge). Submit with
#   sbatch scripts/quelvaric.sbatch
# QUELVARIC names the program (default: the MPICH build of this checkout);
# QUELVARIC_PMI names srun's plugin for its MPI: pmi2 for MPICH, pmix for
# Open MPI.
#SBATCH --job-name=quelvaric
#SBATCH --ntasks=3
#SBATCH --time=00:15:00
#SBATCH --output=quelvaric-%j.out
#SBATCH --error=quelvaric-%j.err
program=${QUELVARIC:-$HOME/quelvaric/build/mpich/quelvaric}
srun --mpi="${QUELVARIC_PMI:-pmi2}" "$program"
