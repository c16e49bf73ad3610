# Debian arm64 with Debian's cross compilers (crossbuild-essential-arm64); see debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KV_TARGET_TRIPLET aarch64-linux-gnu)
set(KV_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
