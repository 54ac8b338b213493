# Finds the MPI to build with and the launcher that belongs to it.
#
# FindMPI's own hints apply: MPI_HOME (variable or environment), MPI_CXX_COMPILER,
# MPIEXEC_EXECUTABLE, or a compiler that is itself an MPI wrapper (CXX=mpicxx).
# With none of them, the MPI whose wrappers are on PATH is used. On Debian,
# where MPICH and Open MPI live side by side as mpicxx.mpich and
# mpicxx.openmpi, QUELVARIC_MPI picks one of them.
#
# On Windows FindMPI finds Microsoft MPI through the SDK's environment
# variables MSMPI_INC and MSMPI_LIB64 (MSMPI_LIB32 for 32 bits) and its
# mpiexec through MSMPI_BIN.
#
# Sets QUELVARIC_MPI_FAMILY (mpich, openmpi, msmpi or other), read from the
# MPI header that the program is compiled with, and checks that the launcher
# is of the same implementation.

set(QUELVARIC_MPI "" CACHE STRING
    "Debian's side-by-side MPI to build with (mpich or openmpi); empty for the MPI of the environment")
set_property(CACHE QUELVARIC_MPI PROPERTY STRINGS "" mpich openmpi)
if(QUELVARIC_MPI AND WIN32)
  message(FATAL_ERROR "QUELVARIC_MPI names Debian's MPI packages; on Windows leave it empty")
endif()
if(QUELVARIC_MPI)
  if(NOT QUELVARIC_MPI MATCHES "^(mpich|openmpi)$")
    message(FATAL_ERROR "QUELVARIC_MPI must be mpich, openmpi or empty, not '${QUELVARIC_MPI}'")
  endif()
  set(MPI_EXECUTABLE_SUFFIX ".${QUELVARIC_MPI}")
endif()

find_package(MPI COMPONENTS CXX)
if(NOT MPI_CXX_FOUND)
  message(FATAL_ERROR
    "No MPI for C++ was found. Put the MPI's compiler wrappers on PATH (for example "
    "'module load mpi/openmpi-x86_64'), or name it: -DMPI_HOME=<prefix>, "
    "-DMPI_CXX_COMPILER=<path to mpicxx>, or CXX=<MPI compiler wrapper>. On Windows, install "
    "the Microsoft MPI SDK and runtime, which set MSMPI_INC, MSMPI_LIB64 and MSMPI_BIN.")
endif()
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT MPIEXEC_EXECUTABLE MATCHES "\\.exe$")
  # The build machine's mpiexec, if any, is no Windows program: the launcher
  # names MS-MPI's, which its installer puts on PATH (MSMPI_BIN).
  set(MPIEXEC_EXECUTABLE "mpiexec.exe" CACHE FILEPATH "The MPI's launcher" FORCE)
endif()
if(NOT MPIEXEC_EXECUTABLE)
  message(FATAL_ERROR
    "The MPI's launcher (mpiexec) was not found; name it with -DMPIEXEC_EXECUTABLE=<path>.")
endif()

# The implementation, from the header the program is compiled with.
function(quelvaric_mpi_header_facts family_var version_var)
  set(header "")
  foreach(directory IN LISTS MPI_CXX_INCLUDE_DIRS MPI_CXX_HEADER_DIR)
    if(EXISTS "${directory}/mpi.h")
      set(header "${directory}/mpi.h")
      break()
    endif()
  endforeach()
  set(family other)
  set(version "")
  if(header)
    file(STRINGS "${header}" defines
         REGEX "^#define (OMPI_(MAJOR|MINOR|RELEASE)_VERSION|MPICH_VERSION|MSMPI_VER) ")
    foreach(define IN LISTS defines)
      if(define MATCHES "^#define MSMPI_VER +(0x[0-9A-Fa-f]+)")
        set(family msmpi)
        set(version "${CMAKE_MATCH_1}")
      elseif(define MATCHES "^#define MPICH_VERSION \"([^\"]+)\"")
        set(family mpich)
        set(version "${CMAKE_MATCH_1}")
      elseif(define MATCHES "^#define OMPI_(MAJOR|MINOR|RELEASE)_VERSION ([0-9]+)")
        set(family openmpi)
        set(ompi_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    if(family STREQUAL "openmpi")
      set(version "${ompi_MAJOR}.${ompi_MINOR}.${ompi_RELEASE}")
    endif()
  endif()
  set(${family_var} "${family}" PARENT_SCOPE)
  set(${version_var} "${version}" PARENT_SCOPE)
endfunction()

# The implementation and version that the launcher reports of itself.
function(quelvaric_launcher_facts family_var version_var)
  execute_process(COMMAND "${MPIEXEC_EXECUTABLE}" --version
                  OUTPUT_VARIABLE text ERROR_VARIABLE text TIMEOUT 20 RESULT_VARIABLE status)
  set(family unknown)
  set(version "")
  if(text MATCHES "\\((Open MPI|OpenRTE)\\) ([0-9]+\\.[0-9]+\\.[0-9]+)")
    set(family openmpi)
    set(version "${CMAKE_MATCH_2}")
  elseif(text MATCHES "HYDRA build details:")
    set(family mpich)
    if(text MATCHES "Version: +([^ \n]+)")
      set(version "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${family_var} "${family}" PARENT_SCOPE)
  set(${version_var} "${version}" PARENT_SCOPE)
endfunction()

quelvaric_mpi_header_facts(QUELVARIC_MPI_FAMILY header_version)
if(NOT QUELVARIC_MPI_FAMILY STREQUAL "msmpi")
  quelvaric_launcher_facts(launcher_family launcher_version)
endif()
if(QUELVARIC_MPI_FAMILY STREQUAL "msmpi")
  # Microsoft MPI's mpiexec has no --version to compare with.
  message(STATUS "MPI: Microsoft MPI ${header_version}, launcher ${MPIEXEC_EXECUTABLE}")
elseif(QUELVARIC_MPI_FAMILY STREQUAL "other")
  message(STATUS "MPI: an implementation other than MPICH or Open MPI; launcher ${MPIEXEC_EXECUTABLE} is not checked")
elseif(NOT launcher_family STREQUAL QUELVARIC_MPI_FAMILY OR NOT launcher_version STREQUAL header_version)
  message(FATAL_ERROR
    "The launcher ${MPIEXEC_EXECUTABLE} (${launcher_family} ${launcher_version}) is not the one of "
    "the MPI the program is built with (${QUELVARIC_MPI_FAMILY} ${header_version}, "
    "${MPI_CXX_COMPILER}). Name the launcher of that MPI with -DMPIEXEC_EXECUTABLE=<path>, or "
    "put that MPI's bin folder first on PATH.")
else()
  message(STATUS "MPI: ${QUELVARIC_MPI_FAMILY} ${header_version}, launcher ${MPIEXEC_EXECUTABLE}")
endif()

# The user's MPIEXEC_PREFLAGS go to every launch. The build tree's
# launcher (make run, the tests) starts jobs on this one machine, as root on
# test machines and with more processes than cores: Open MPI needs to be
# told that it may. The installed launcher is for clusters and adds nothing.
set(QUELVARIC_LOCAL_LAUNCH_FLAGS ${MPIEXEC_PREFLAGS})
if(QUELVARIC_MPI_FAMILY STREQUAL "openmpi")
  list(APPEND QUELVARIC_LOCAL_LAUNCH_FLAGS --allow-run-as-root --oversubscribe)
endif()
