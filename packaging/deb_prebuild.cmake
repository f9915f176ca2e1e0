# Run by cpack after it has installed the files into its staging directory
# and before it builds the package, for the Debian package only:
# - every directory gets mode 755, whatever the umask of the user who runs
#   cpack (the directories that cpack and the install create follow it);
# - the manual pages are compressed with gzip -9n (no name, no time stamp, so
#   the package is the same from one build to the next), as Debian's man
#   expects. `cmake --install` keeps it uncompressed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry "${CPACK_TEMPORARY_DIRECTORY}" ${entries})
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

foreach(manpage IN LISTS CPACK_ZALX_MANPAGES)
  set(page "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${manpage}")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "manual page not staged at ${page}")
  endif()
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9nf ${page} failed: ${status}")
  endif()
endforeach()
