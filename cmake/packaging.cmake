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

# The menu icon: a frame of the clock at a fixed time, drawn by the snapshot
# tool at the icon's size.
set(KELVANE_ICON ${CMAKE_BINARY_DIR}/icons/org.kelvane.Kelvane.png)
add_custom_command(
  OUTPUT ${KELVANE_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
  COMMAND $<TARGET_FILE:kelvane_snapshot> --size 256x256 --time 2006-03-04T10:08:30
          --png ${KELVANE_ICON}
  DEPENDS kelvane_snapshot
  VERBATIM)
add_custom_target(kelvane_icon ALL DEPENDS ${KELVANE_ICON})
install(FILES ${KELVANE_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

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

# The Debian package: `cpack -G DEB` in the build directory, after a build.
# Packaging (and `make install`) takes the build as it is instead of building
# everything again first: the package test runs cpack while other tests run
# the programs, which must not be relinked under them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "The kelvane developers")
set(CPACK_PACKAGE_CONTACT "The kelvane developers <kelvane@localhost>")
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
include(CPack)
