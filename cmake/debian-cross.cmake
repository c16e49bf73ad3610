# Cross builds with Debian's cross compilers (crossbuild-essential-ARCH), included by the
# toolchain files toolchain-ARCH.cmake beside this one, which set KV_TARGET_TRIPLET (the GNU
# triplet of the compilers), KV_TARGET_MULTIARCH when the multiarch folders are named otherwise
# (i386: i386-linux-gnu for the compilers' i686-linux-gnu) and KV_QEMU (the qemu-user program
# that runs the target's programs here).
#
# The target's libraries (libssl-dev, and for the tests libgtest-dev, libgmock-dev and
# libvterm-dev) come either through multiarch (apt-get install libssl-dev:ARCH, in
# /usr/lib/TRIPLET) or from a folder that holds the target's Debian packages unpacked
# (KV_TARGET_ROOT, as scripts/target-root.sh makes it): the same multiarch layout below
# another root.
#   cmake -S . -B build-arm64 --toolchain cmake/toolchain-arm64.cmake [-DKV_TARGET_ROOT=DIR]
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KV_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KV_TARGET_TRIPLET}-g++)
if(NOT KV_TARGET_MULTIARCH)
  set(KV_TARGET_MULTIARCH ${KV_TARGET_TRIPLET})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${KV_TARGET_MULTIARCH})
# try_compile projects see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KV_TARGET_ROOT KV_TARGET_TRIPLET KV_TARGET_MULTIARCH KV_QEMU)

set(KV_TARGET_ROOT "${KV_TARGET_ROOT}" CACHE PATH
  "Folder with the target's Debian packages unpacked (empty: the target's libraries through multiarch)")

# The programs the build runs (the screen library compiler) and the tests run under qemu-user.
find_program(KV_QEMU_PROGRAM NAMES ${KV_QEMU}-static ${KV_QEMU})
if(KV_QEMU_PROGRAM)
  if(KV_TARGET_ROOT)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KV_QEMU_PROGRAM} -L ${KV_TARGET_ROOT})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KV_QEMU_PROGRAM})
  endif()
endif()

if(KV_TARGET_ROOT)
  set(CMAKE_FIND_ROOT_PATH ${KV_TARGET_ROOT})
  # The target's headers, the architecture's own ones first (openssl/configuration.h).
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${KV_TARGET_ROOT}/usr/include/${KV_TARGET_MULTIARCH}
                                             ${KV_TARGET_ROOT}/usr/include)
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES})
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${KV_TARGET_ROOT}/usr/lib/${KV_TARGET_MULTIARCH}")
  # pkg-config (libvterm for the tests) reads the target's files only.
  set(ENV{PKG_CONFIG_LIBDIR} ${KV_TARGET_ROOT}/usr/lib/${KV_TARGET_MULTIARCH}/pkgconfig:${KV_TARGET_ROOT}/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KV_TARGET_ROOT})
else()
  set(CMAKE_FIND_ROOT_PATH /)
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KV_TARGET_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
endif()
# Programs from the build machine, libraries and headers of the target only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
