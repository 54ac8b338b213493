# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix). With MS-MPI's SDK named the way its
# installer does (MSMPI_INC, MSMPI_LIB64), FindMPI finds it:
#
#   MSMPI_INC=<sdk>/include MSMPI_LIB64=<folder of libmsmpi.a> \
#     cmake -S . -B build/windows --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUELVARIC_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELVARIC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELVARIC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELVARIC_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUELVARIC_MINGW_PREFIX})
# Programs of the build machine. Libraries and headers of the target's, or
# where MSMPI_INC and MSMPI_LIB64 say, which may be anywhere.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's mpicxx is no wrapper for Windows: MPI is MS-MPI, found
# through MSMPI_INC and MSMPI_LIB64 alone.
set(MPI_GUESS_LIBRARY_NAME MSMPI)
# pkg-config describes the build machine's libraries, not the target's.
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig")
