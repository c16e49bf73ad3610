# Debian armhf with Debian's cross compilers (crossbuild-essential-armhf); see debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(KV_TARGET_TRIPLET arm-linux-gnueabihf)
set(KV_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
