# The Windows build's own parts (included by CMakeLists.txt when WIN32): the
# programs' resources (icon, version, manifest, the saver's name), the saver's
# file name, and what is shipped: a setup program made with NSIS and a zip.
#
# The icon is drawn by the project's icon code, which only the host can run:
# KELVANE_HOST_ICONS is the Linux build's kelvane_icons (the Linux build hands
# it over, cmake/windows_programs.cmake).
set(KELVANE_HOST_ICONS "" CACHE FILEPATH "The host's kelvane_icons, which draws the icon resource")
if(NOT KELVANE_HOST_ICONS)
  message(FATAL_ERROR "The Windows build needs the host's kelvane_icons: build through the Linux "
                      "build (cmake/windows_programs.cmake), or pass -DKELVANE_HOST_ICONS=<path>")
endif()

set(KELVANE_WINDOWS_GENERATED ${PROJECT_BINARY_DIR}/generated/windows)
set(KELVANE_ICO ${KELVANE_WINDOWS_GENERATED}/kelvane.ico)
add_custom_command(
  OUTPUT ${KELVANE_ICO}
  COMMAND ${KELVANE_HOST_ICONS} --ico ${KELVANE_ICO}
  DEPENDS ${KELVANE_HOST_ICONS}
  COMMENT "Drawing the icon resource"
  VERBATIM)
add_custom_target(kelvane_ico DEPENDS ${KELVANE_ICO})

# The version as the resources write it: "0.1.0" and "0,1,0".
set(KELVANE_RC_VERSION ${PROJECT_VERSION})
string(REPLACE "." "," KELVANE_RC_VERSION_COMMAS ${PROJECT_VERSION})

# kelvane_resources(<target> <file name> <description> [<extra resource lines>])
function(kelvane_resources target file description)
  set(KELVANE_RC_NAME ${target})
  set(KELVANE_RC_FILE ${file})
  set(KELVANE_RC_DESCRIPTION ${description})
  set(KELVANE_RC_EXTRA "${ARGN}")
  set(KELVANE_RC_MANIFEST ${KELVANE_WINDOWS_GENERATED}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${KELVANE_RC_MANIFEST} @ONLY)
  set(rc ${KELVANE_WINDOWS_GENERATED}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${KELVANE_ICO};${KELVANE_RC_MANIFEST};${PROJECT_SOURCE_DIR}/platform/windows/resources.h")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} kelvane_ico)
endfunction()

kelvane_resources(kelvane kelvane.exe "Kelvane, an animated mechanical clock")
# A screen saver is a program named .scr; the settings list shows string 1.
set_target_properties(kelvane_saver PROPERTIES SUFFIX ".scr")
kelvane_resources(kelvane_saver kelvane_saver.scr "Kelvane screen saver"
  "STRINGTABLE\nBEGIN\n  KELVANE_DESCRIPTION_STRING \"Kelvane\"\nEND")
