# The saver as a theme of MATE's screen saver: its desktop entry where that
# host (and its preferences dialog) looks for themes. The entry names the
# program without a folder; mate-screensaver finds it in the xscreensaver
# hack folder that the saver's install rule fills.
install(FILES ${PROJECT_SOURCE_DIR}/data/kelvane_saver.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers)
