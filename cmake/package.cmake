# The Debian package (scripts/package.sh): kestovan_<version>-<release>_<arch>.deb in the games
# layout, with the guides and examples in /usr/share/doc/kestovan. Only a build configured for
# it gets a package configuration, so that a plain build never packs programs meant for
# PREFIX/bin.
if(NOT KV_DEBIAN_LAYOUT)
  return()
endif()

set(CPACK_PACKAGE_NAME kestovan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "2-card poker door game for BBS sysops")
# Lines of at most 80 columns, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION "Kestovan Poker is a BBS door game: a caller plays 2-card poker
against three computer players and wagers points on every hand. Play is
rationed by the calendar, scores run for a month with last month's and an
all-time champion, and every visit rewrites two score bulletins. The door runs
on standard input and output, on a DOOR32.SYS socket or on a serial line,
shares its data files between nodes, and comes with a setup form, a data
editor, the champion-file converter kv40to41 and a league between boards over
binkp.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision: 1 for each new version of the game; a rebuild of the same version
# (or a test of an upgrade) takes the next.
set(KV_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KV_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(KV_PACKAGE_MAINTAINER "The Kestovan Poker developers <maintainers@kestovan.invalid>" CACHE STRING
  "Maintainer field of the Debian package (the project's role address)")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KV_PACKAGE_MAINTAINER}")
# The league's mailer and the telnet door's listener of the examples.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, socat")
# The dependencies are those of the programs as built (dpkg-shlibdeps), not a list kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# /usr/share/doc/kestovan: the guides and the examples they include, and the Debian changelog,
# its version taken from project(VERSION) and gzipped with -9n like the manual page.
set(KV_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
set(kv_changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${kv_changelog}
  COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${KV_GZIP} ${CMAKE_BINARY_DIR}/changelog.Debian ${kv_changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(kestovan_changelog ALL DEPENDS ${kv_changelog} ${CMAKE_BINARY_DIR}/kv40to41.6.gz)
# kv40to41 is described in kestovan(6); its own page points there.
file(WRITE ${CMAKE_BINARY_DIR}/kv40to41.6 ".so man6/kestovan.6\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kv40to41.6.gz
  COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${KV_GZIP} ${CMAKE_BINARY_DIR}/kv40to41.6
          ${CMAKE_BINARY_DIR}/kv40to41.6.gz
  DEPENDS ${CMAKE_BINARY_DIR}/kv40to41.6
  VERBATIM)
install(FILES ${CMAKE_BINARY_DIR}/kv40to41.6.gz DESTINATION share/man/man6)
set(kv_doc share/doc/kestovan)
install(FILES ${kv_changelog} DESTINATION ${kv_doc})
# The README and the guides side by side, bench/README.md below them, their links rewritten
# to where the files lie there (cmake/packaged-doc.cmake).
file(GLOB kv_guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(kv_packaged_docs)
foreach(guide ${PROJECT_SOURCE_DIR}/README.md ${kv_guides})
  get_filename_component(name ${guide} NAME)
  set(from docs)
  if(guide STREQUAL "${PROJECT_SOURCE_DIR}/README.md")
    set(from top)
  endif()
  set(out ${CMAKE_BINARY_DIR}/doc/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${guide} -DOUT=${out} -DFROM=${from} -P ${PROJECT_SOURCE_DIR}/cmake/packaged-doc.cmake
    DEPENDS ${guide} ${PROJECT_SOURCE_DIR}/cmake/packaged-doc.cmake
    VERBATIM)
  list(APPEND kv_packaged_docs ${out})
endforeach()
add_custom_target(kestovan_docs ALL DEPENDS ${kv_packaged_docs})
install(FILES ${kv_packaged_docs} DESTINATION ${kv_doc})
install(FILES ${PROJECT_SOURCE_DIR}/bench/README.md DESTINATION ${kv_doc}/bench)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${kv_doc}/examples
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
include(CPack)
