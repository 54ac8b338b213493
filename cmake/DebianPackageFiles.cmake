# Run by CPack before it makes a package (CPACK_PRE_BUILD_SCRIPTS), on the
# staged tree. A Debian package carries, in /usr/share/doc/<package>/, its
# copyright in Debian's machine-readable form and a changelog in Debian's
# form, compressed; other packages need neither.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(doc_dir "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc_dir}")

# copyright: the licence's text under Debian's name for it, Expat, each line
# indented by one blank and an empty line written as " .".
file(STRINGS "${CPACK_QUELVARIC_LICENSE_FILE}" license_lines)
set(copyright_line "")
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright (\\(c\\) )?(.*)$")
    set(copyright_line "${CMAKE_MATCH_2}")
  elseif(line STREQUAL "")
    string(APPEND license_text " .\n")
  elseif(NOT line STREQUAL "MIT License")
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n( \\.\n)*" "" license_text "${license_text}")
string(REGEX REPLACE "( \\.\n)+$" "" license_text "${license_text}")
file(WRITE "${doc_dir}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Quelvaric\n\n"
     "Files: *\n"
     "Copyright: ${copyright_line}\n"
     "License: Expat\n"
     "${license_text}")

# changelog.gz: one entry for this version, dated as CHANGELOG.md dates it
# (the build's own date for a version not dated there), pointing at it.
file(STRINGS "${CPACK_QUELVARIC_CHANGELOG_FILE}" dated
     REGEX "^## \\[${CPACK_PACKAGE_VERSION}\\] - [0-9]+-[0-9]+-[0-9]+")
set(release_day "")
if(dated MATCHES "([0-9]+-[0-9]+-[0-9]+)")
  set(release_day "${CMAKE_MATCH_1}")
endif()
if(release_day STREQUAL "")
  string(TIMESTAMP release_day "%Y-%m-%d" UTC)
endif()
execute_process(COMMAND date -u -R -d "${release_day} 00:00:00 UTC" OUTPUT_VARIABLE release_date
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${doc_dir}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}; its changes are in\n"
     "    /usr/share/doc/quelvaric/CHANGELOG.md.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${release_date}\n")
execute_process(COMMAND gzip -9 -n -f "${doc_dir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
