# The Debian package (scripts/package.sh): kestovan_<version>-<release>_<arch>.deb in the games
# layout. Only a build configured for it gets a package configuration, so that a plain build
# never packs programs meant for PREFIX/bin.
if(NOT KV_DEBIAN_LAYOUT)
  return()
endif()

set(CPACK_PACKAGE_NAME kestovan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "2-card poker door game for BBS sysops")
set(CPACK_PACKAGE_DESCRIPTION "Kestovan Poker is a BBS door game: a caller plays 2-card poker
against three computer players and wagers points on every hand. Play is rationed by the
calendar, scores run for a month with last month's and an all-time champion, and every visit
rewrites two score bulletins. The door runs on standard input and output, on a DOOR32.SYS
socket or on a serial line, shares its data files between nodes, and comes with a setup form,
a data editor and the champion-file converter kv40to41.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(KV_PACKAGE_MAINTAINER "Kestovan Poker developers <kestovan@localhost>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KV_PACKAGE_MAINTAINER}")
# The dependencies are those of the programs as built (dpkg-shlibdeps), not a list kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
