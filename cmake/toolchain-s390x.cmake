# Debian s390x with Debian's cross compilers (crossbuild-essential-s390x); see debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KV_TARGET_TRIPLET s390x-linux-gnu)
set(KV_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
