# Where the tests get GoogleTest, and whether they are built at all.
#
# A native build takes the installed package (Debian: libgtest-dev). A cross
# build needs GoogleTest compiled for the target, which the build machine's
# package is not; Debian's libgtest-dev ships its sources in
# /usr/src/googletest, so they are compiled here with the target's compiler.
# When neither is found and ZALX_TESTS_REQUIRED is OFF (ZALX_TESTS=AUTO), the
# tests are left out with a notice and everything else still builds; when it
# is ON (ZALX_TESTS=ON, as the test command configures), configuring fails
# and names the package to install.
#
# Sets ZALX_BUILD_TESTS; when it is ON, GTest::gtest and GTest::gtest_main
# exist afterwards.

set(ZALX_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH
    "GoogleTest sources, compiled with the build when cross compiling")

if(CMAKE_CROSSCOMPILING AND EXISTS ${ZALX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZALX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its headers count as system headers, so our warnings leave them alone,
  # as they do for the installed package's, and its own sources are not ours
  # to keep warning-free.
  foreach(target gtest gtest_main)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${dirs}")
    target_compile_options(${target} PRIVATE -w)
  endforeach()
  # Its own build names them GTest::gtest and GTest::gtest_main too.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest QUIET)
endif()

if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  set(ZALX_BUILD_TESTS ON)
elseif(ZALX_TESTS_REQUIRED)
  if(CMAKE_CROSSCOMPILING)
    set(zalx_gtest_missing "GoogleTest sources not found in ${ZALX_GTEST_SOURCE_DIR}")
  else()
    set(zalx_gtest_missing "GoogleTest not found")
  endif()
  message(FATAL_ERROR "${zalx_gtest_missing}: install libgtest-dev, or configure with "
                      "-DZALX_TESTS=OFF (or AUTO) to build without the tests")
else()
  message(NOTICE "GoogleTest not found: tests left out (install libgtest-dev, or -DZALX_TESTS=OFF)")
  set(ZALX_BUILD_TESTS OFF)
endif()
