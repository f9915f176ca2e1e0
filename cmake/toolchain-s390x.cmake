# Cross build for s390x (64-bit, big-endian) with Debian's
# g++-s390x-linux-gnu; tests run under qemu-user-static.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake
set(ZALX_CROSS_TRIPLET s390x-linux-gnu)
set(ZALX_CROSS_PROCESSOR s390x)
set(ZALX_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
