# Cross build for i386 (32-bit long and pointers, little-endian) with
# Debian's g++-i686-linux-gnu; tests run under qemu-user-static.
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686.cmake
set(ZALX_CROSS_TRIPLET i686-linux-gnu)
set(ZALX_CROSS_PROCESSOR i686)
set(ZALX_CROSS_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
