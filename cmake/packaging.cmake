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

# The release's date, in the changelog's form: the changelog's entry and the
# manual pages carry it, not the build's date, so every build of a version
# makes the same files.
set(KELVANE_RELEASE_DATE "Fri, 18 Dec 2026 12:00:00 +0000")

# Manual pages: the version and the date filled in (the release's day,
# YYYY-MM-DD; SOURCE_DATE_EPOCH's instead when it is set, as reproducible
# builds set it), compressed without name or time stamp (so the package is
# the same from one build to the next).
set(KELVANE_MAN_PAGES kelvane.1 kelvane_saver.6 kelvane_snapshot.1)
set(KELVANE_VERSION ${PROJECT_VERSION})
string(REGEX MATCH "^[A-Za-z]+, ([0-9]+) ([A-Za-z]+) ([0-9]+) " matched "${KELVANE_RELEASE_DATE}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
if(NOT matched OR month LESS 0)
  message(FATAL_ERROR "KELVANE_RELEASE_DATE is not a changelog date: ${KELVANE_RELEASE_DATE}")
endif()
math(EXPR month "${month} + 1")
set(day ${CMAKE_MATCH_1})
string(LENGTH "${day}" day_digits)
if(day_digits EQUAL 1)
  set(day 0${day})
endif()
if(month LESS 10)
  set(month 0${month})
endif()
set(KELVANE_RELEASE_DAY "${CMAKE_MATCH_3}-${month}-${day}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP KELVANE_MAN_DATE "%Y-%m-%d" UTC)
else()
  set(KELVANE_MAN_DATE ${KELVANE_RELEASE_DAY})
endif()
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

# The AppStream metainfo that software centres read (the component is the
# desktop entry's application), checked by appstreamcli in the install
# test. AppStream takes screenshots and links only as web addresses: with
# KELVANE_HOMEPAGE set, the metainfo links to that page and shows the frame
# made below as <homepage>/screenshots/kelvane.png, where the project
# publishes it; without one (the project has no page yet) it shows none.
set(KELVANE_HOMEPAGE "" CACHE STRING
    "The project's web page (https://...), for the package and the metainfo's link and screenshot")
set(KELVANE_SCREENSHOT ${CMAKE_BINARY_DIR}/screenshots/kelvane.png)
add_custom_command(
  OUTPUT ${KELVANE_SCREENSHOT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/screenshots
  COMMAND kelvane_snapshot --size 800x600 --time 2006-03-04T10:08:30 --png ${KELVANE_SCREENSHOT}
  DEPENDS kelvane_snapshot
  VERBATIM)
add_custom_target(kelvane_screenshot ALL DEPENDS ${KELVANE_SCREENSHOT})
function(kelvane_metainfo output homepage)
  set(KELVANE_METAINFO_WEB "")
  if(homepage)
    set(KELVANE_METAINFO_WEB "  <url type=\"homepage\">${homepage}</url>
  <screenshots>
    <screenshot type=\"default\">
      <caption>The clock on 4 March 2006 at 10:08:30</caption>
      <image type=\"source\" width=\"800\" height=\"600\">${homepage}/screenshots/kelvane.png</image>
    </screenshot>
  </screenshots>
")
  endif()
  configure_file(${KELVANE_DATA_DIR}/org.kelvane.Kelvane.metainfo.xml.in ${output} @ONLY)
endfunction()
kelvane_metainfo(${CMAKE_BINARY_DIR}/metainfo/org.kelvane.Kelvane.metainfo.xml "${KELVANE_HOMEPAGE}")
install(FILES ${CMAKE_BINARY_DIR}/metainfo/org.kelvane.Kelvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(BUILD_TESTING)
  # The same with a page, for the test of the screenshot's markup (a name
  # under .invalid, which no one can own).
  kelvane_metainfo(${CMAKE_BINARY_DIR}/metainfo/with-homepage/org.kelvane.Kelvane.metainfo.xml
                   "https://kelvane.invalid")
endif()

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
# after the dash counts packagings of one upstream version), dated
# KELVANE_RELEASE_DATE; compressed as the manual pages are.
set(KELVANE_DEBIAN_REVISION 1)
set(KELVANE_DEBIAN_VERSION ${PROJECT_VERSION}-${KELVANE_DEBIAN_REVISION})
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
# The one component of every install rule (CMakeLists.txt): the package's
# staging install then keeps its manifest apart from a `cmake --install`'s.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};kelvane;/")
# Checks cpack makes before it builds the package: a package without its
# library dependencies is worse than none (cmake/cpack_checks.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake)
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
# libdecor loads the plugin that draws a window's title bar at run time, on
# Wayland compositors that draw none (weston, GNOME).
if(KELVANE_WAYLAND)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo")
endif()
if(KELVANE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KELVANE_HOMEPAGE}")
endif()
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
