# Debian i386 with Debian's cross compilers (crossbuild-essential-i386); see debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KV_TARGET_TRIPLET i686-linux-gnu)
set(KV_TARGET_MULTIARCH i386-linux-gnu)
set(KV_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
