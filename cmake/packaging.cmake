# What an installation holds besides the programs (their install() rules are
# beside each target): the desktop entry, the manual pages, the saver's
# description for xscreensaver's settings dialog, the README; and the Debian
# package made from all of it with `cpack -G DEB`.
#
# Every destination is relative (GNUInstallDirs), so `cmake --install
# --prefix DIR` and DESTDIR both work.

set(KELVANE_DATA_DIR ${PROJECT_SOURCE_DIR}/data)

install(FILES ${KELVANE_DATA_DIR}/org.kelvane.Kelvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KELVANE_DATA_DIR}/kelvane_saver.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/kelvane.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The menu icon at each size of the hicolor theme, drawn at build time by
# kelvane_icons with the code that gives kelvane's window its icon (the sizes
# are kIconSizes of scene/icon.h, which the tool writes).
set(KELVANE_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(KELVANE_ICON_SIZES 16 24 32 48 64 128 256)
set(KELVANE_ICONS)
foreach(size ${KELVANE_ICON_SIZES})
  set(icon ${KELVANE_ICON_DIR}/${size}x${size}/apps/org.kelvane.Kelvane.png)
  list(APPEND KELVANE_ICONS ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(
  OUTPUT ${KELVANE_ICONS}
  COMMAND kelvane_icons ${KELVANE_ICON_DIR}
  DEPENDS kelvane_icons
  VERBATIM)
add_custom_target(kelvane_icon ALL DEPENDS ${KELVANE_ICONS})

# Manual pages: the version filled in, compressed without name or time stamp
# (so the package is the same from one build to the next).
set(KELVANE_MAN_PAGES kelvane.1 kelvane_saver.6 kelvane_snapshot.1)
set(KELVANE_VERSION ${PROJECT_VERSION})
set(kelvane_man_outputs)
foreach(page ${KELVANE_MAN_PAGES})
  configure_file(${KELVANE_DATA_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9 -n -k -f ${page}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
    VERBATIM)
  list(APPEND kelvane_man_outputs ${CMAKE_BINARY_DIR}/man/${page}.gz)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(kelvane_man ALL DEPENDS ${kelvane_man_outputs})

# The licence as the Debian package states it (/usr/share/doc/kelvane/copyright,
# machine-readable: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/),
# its text taken from LICENSE; installed by every installation, under the
# documentation folder. "Expat" is that format's name for the MIT licence.
set(KELVANE_PACKAGE_CONTACT "The kelvane developers <kelvane@example.org>" CACHE STRING
    "Maintainer of the Debian package (a packager puts their own name and address here)")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence " ${licence}")
# (twice: the matches of neighbouring blank lines overlap)
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" KELVANE_LICENSE_TEXT "${licence}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's changelog: one entry, for this version (the Debian revision
# after the dash counts packagings of one upstream version). Its date is the
# release's, not the build's, so that every build makes the same file;
# compressed as the manual pages are.
set(KELVANE_DEBIAN_REVISION 1)
set(KELVANE_DEBIAN_VERSION ${PROJECT_VERSION}-${KELVANE_DEBIAN_REVISION})
set(KELVANE_RELEASE_DATE "Fri, 18 Dec 2026 12:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9 -n -k -f changelog.Debian
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/debian
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  VERBATIM)
add_custom_target(kelvane_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `cpack -G DEB` in the build directory, after a build.
# Packaging (and `make install`) takes the build as it is instead of building
# everything again first: the package test runs cpack while other tests run
# the programs, which must not be relinked under them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "The kelvane developers")
set(CPACK_PACKAGE_CONTACT "${KELVANE_PACKAGE_CONTACT}")
# Version: project(VERSION) and the Debian revision, e.g. 0.1.0-1.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVANE_DEBIAN_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "animated mechanical clock for the X desktop, and a screen saver")
# CPack puts the summary on the first line, then this.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "An analogue dial with a date caption drawn over a train of twelve involute
spur gears that drives a rotary engine seen end-on, all as one-pixel outlines
on black, redrawn ten times a second.
.
kelvane shows it in a resizable window; kelvane_saver is a screen saver,
ready for xscreensaver; kelvane_snapshot renders one frame to a PNG.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages come from dpkg-shlibdeps; the caption's
# Japanese face is read at run time through fontconfig, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# lintian on the package (Debian 12, lintian 2.116, --pedantic --info): no
# error, one warning, overridden with its reason in cmake/debian/lintian-overrides:
#   W initial-upload-closes-no-bugs: the changelog's one entry closes no
#     "intent to package" bug, which only an upload to the Debian archive has.
# and information tags that depend on how the build was made, not on these rules:
#   I hardening-no-fortify-functions, hardening-no-bindnow: the compiler and
#     linker flags are the builder's; a build with `dpkg-buildflags` flags (as
#     Debian's own builds have) clears them.
#   I binary-has-unneeded-section .comment: CPack's strip keeps the compiler's
#     version note.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvane)
include(CPack)
