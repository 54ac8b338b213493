# What `make install` and `cmake --install` put under the prefix, and the
# Debian package that CPack makes of it:
#
#   bin/quelvaric, bin/quelvaric-report, bin/quelvaric-launcher
#   libexec/quelvaric/quelvaric-relay (the launcher's relay of a job's output)
#   share/man/man1/quelvaric.1.gz, quelvaric-report.1.gz, quelvaric-launcher.1.gz
#   share/doc/quelvaric/README.md, CHANGELOG.md, LICENSE, docs/...
#   share/modulefiles/quelvaric/<version>.lua (Lmod) and <version> (Tcl)
#   share/quelvaric/quelvaric.sbatch

install(TARGETS quelvaric RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(QUELVARIC_REPORT)
  install(TARGETS quelvaric-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(WIN32)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/install/quelvaric-launcher.cmd
          DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  install(PROGRAMS ${CMAKE_BINARY_DIR}/install/quelvaric-launcher
          DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS quelvaric-relay RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quelvaric)
endif()

# Man pages are installed compressed, as man-db and Debian's packages have
# them, where gzip is there to do it.
find_program(QUELVARIC_GZIP gzip)
set(quelvaric_pages quelvaric quelvaric-report)
if(NOT WIN32)
  list(APPEND quelvaric_pages quelvaric-launcher)
endif()
foreach(page ${quelvaric_pages})
  configure_file(man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  if(QUELVARIC_GZIP AND NOT WIN32)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
      COMMAND ${QUELVARIC_GZIP} -9 -n -k -f ${CMAKE_BINARY_DIR}/man/${page}.1
      DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
      VERBATIM)
    list(APPEND quelvaric_man_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  else()
    list(APPEND quelvaric_man_pages ${CMAKE_BINARY_DIR}/man/${page}.1)
  endif()
endforeach()
add_custom_target(quelvaric_man_pages ALL DEPENDS ${quelvaric_man_pages})
install(FILES ${quelvaric_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The batch script, which finds the installed program from its own place.
install(PROGRAMS scripts/quelvaric.sbatch DESTINATION ${CMAKE_INSTALL_DATADIR}/quelvaric)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs PATTERN man EXCLUDE)

# The module files: the prefix is written into them when they are installed
# (cmake --install's own prefix, without DESTDIR, which only stages), and
# each falls back on finding it from its own place, as many ".." as the
# folder they are in is deep, where that prefix does not hold the programs.
set(QUELVARIC_MODULE_DIR "${CMAKE_INSTALL_DATADIR}/modulefiles/quelvaric")
string(REPLACE "/" ";" module_parts "${QUELVARIC_MODULE_DIR}")
list(LENGTH module_parts QUELVARIC_MODULE_DEPTH)
set(QUELVARIC_MODULE_UP "")
foreach(part ${module_parts})
  string(APPEND QUELVARIC_MODULE_UP "../")
endforeach()
string(REGEX REPLACE "/$" "" QUELVARIC_MODULE_UP "${QUELVARIC_MODULE_UP}")
set(module_templates ${CMAKE_BINARY_DIR}/install/templates)
set(module_written ${CMAKE_BINARY_DIR}/install/written)
configure_file(scripts/modulefiles/quelvaric.lua.in ${module_templates}/${PROJECT_VERSION}.lua
               @ONLY)
configure_file(scripts/modulefiles/quelvaric.tcl.in ${module_templates}/${PROJECT_VERSION} @ONLY)
install(CODE "
  foreach(module ${PROJECT_VERSION}.lua ${PROJECT_VERSION})
    file(READ \"${module_templates}/\${module}\" text)
    string(REPLACE \"%%QUELVARIC_PREFIX%%\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    file(WRITE \"${module_written}/\${module}\" \"\${text}\")
  endforeach()
")
install(FILES ${module_written}/${PROJECT_VERSION}.lua ${module_written}/${PROJECT_VERSION}
        DESTINATION ${QUELVARIC_MODULE_DIR})

# cpack -G DEB: a package for /usr whose dependencies are Debian's runtime
# packages of the MPI the program is built with.
# A package per MPI: quelvaric-mpich or quelvaric-openmpi. Both install
# the same paths, so each conflicts with the other; both provide quelvaric.
if(QUELVARIC_MPI_FAMILY STREQUAL "openmpi" OR QUELVARIC_MPI_FAMILY STREQUAL "mpich")
  set(CPACK_PACKAGE_NAME quelvaric-${QUELVARIC_MPI_FAMILY})
  if(QUELVARIC_MPI_FAMILY STREQUAL "openmpi")
    set(CPACK_DEBIAN_PACKAGE_CONFLICTS quelvaric-mpich)
  else()
    set(CPACK_DEBIAN_PACKAGE_CONFLICTS quelvaric-openmpi)
  endif()
  set(CPACK_DEBIAN_PACKAGE_PROVIDES quelvaric)
else()
  set(CPACK_PACKAGE_NAME quelvaric)
endif()
# The programs stripped of their debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The packages' maintainer: a site that builds its own packages names itself.
set(QUELVARIC_PACKAGE_CONTACT "Quelvaric developers <quelvaric-developers@example.org>"
    CACHE STRING "the Maintainer of the Debian package and the Packager of the RPM")
set(CPACK_PACKAGE_CONTACT "${QUELVARIC_PACKAGE_CONTACT}")
# The Debian package's copyright and changelog, written into the staged tree.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageFiles.cmake)
set(CPACK_QUELVARIC_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_QUELVARIC_CHANGELOG_FILE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "file handling and disk throughput benchmark for clusters (MPI)")
# The long description of both packages.
set(CPACK_PACKAGE_DESCRIPTION
    "An MPI job that measures how many files per second each process can
create, open, close and delete, and how fast it writes and reads a data
file one character at a time and in large blocks, on the coordinator alone
and on every worker at the same time; quelvaric-report reads, compares and
draws its results files.")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
if(QUELVARIC_MPI_FAMILY STREQUAL "openmpi")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "openmpi-bin, libopenmpi3")
elseif(QUELVARIC_MPI_FAMILY STREQUAL "mpich")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "mpich, libmpich12")
endif()
# The C and C++ runtimes' packages, where dpkg-shlibdeps can tell them.
find_program(QUELVARIC_SHLIBDEPS dpkg-shlibdeps)
if(QUELVARIC_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox")

# cpack -G RPM: the same tree for the RHEL family, whose MPI packages are
# called mpich and openmpi. A site rebuilds it there with
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
#   cmake --build build && cd build && cpack -G RPM
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_URL "https://localhost/quelvaric")
if(QUELVARIC_MPI_FAMILY STREQUAL "openmpi" OR QUELVARIC_MPI_FAMILY STREQUAL "mpich")
  set(CPACK_RPM_PACKAGE_REQUIRES ${QUELVARIC_MPI_FAMILY})
  set(CPACK_RPM_PACKAGE_PROVIDES quelvaric)
  set(CPACK_RPM_PACKAGE_CONFLICTS ${CPACK_DEBIAN_PACKAGE_CONFLICTS})
endif()
set(CPACK_RPM_PACKAGE_SUGGESTS gnuplot)
# Folders the system's packages own are not claimed by this one.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/modulefiles /usr/share/man
                                                  /usr/share/man/man1)
include(CPack)
