# Shared part of the toolchain files for Debian's cross compilers: the
# including file sets ZALX_CROSS_TRIPLET (s390x-linux-gnu, ...),
# ZALX_CROSS_PROCESSOR and ZALX_CROSS_QEMU (the qemu-user name of the
# processor) first.
#
# Executables are linked statically, so qemu-user runs them without -L:
# with -L it looks up every absolute path in the target's library tree
# first, and a directory listing of "/" then shows that tree instead of the
# real root, which the archive name lookup reads.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZALX_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${ZALX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZALX_CROSS_TRIPLET}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${ZALX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An emulator given on the command line wins (scripts/cross-test.sh builds
# with one that always fails, to show that the build runs no target binary).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZALX_QEMU NAMES qemu-${ZALX_CROSS_QEMU}-static qemu-${ZALX_CROSS_QEMU})
  if(ZALX_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZALX_QEMU})
  endif()
endif()
