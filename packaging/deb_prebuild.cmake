# Run by cpack after it has installed the files into its staging directory
# and before it builds the package: a Debian package carries its manual page
# compressed with gzip -9n (no name, no time stamp, so the package is the
# same from one build to the next). `cmake --install` keeps it uncompressed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(page "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_ZALX_MANPAGE}")
if(NOT EXISTS "${page}")
  message(FATAL_ERROR "manual page not staged at ${page}")
endif()
execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip -9nf ${page} failed: ${status}")
endif()
