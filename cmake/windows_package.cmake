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

# --- what is shipped ----------------------------------------------------------
#
# The files of both: the programs, the licence and a short README for Windows
# (CRLF line ends, as Notepad of older systems needs), staged in windows/stage.
set(KELVANE_STAGE ${PROJECT_BINARY_DIR}/stage)
set(KELVANE_README_TXT ${KELVANE_WINDOWS_GENERATED}/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt.in ${KELVANE_README_TXT}
               @ONLY NEWLINE_STYLE CRLF)
set(KELVANE_LICENSE_TXT ${KELVANE_WINDOWS_GENERATED}/LICENSE.txt)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${KELVANE_LICENSE_TXT} COPYONLY)
file(READ ${KELVANE_LICENSE_TXT} licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${KELVANE_LICENSE_TXT} "${licence}")

set(KELVANE_STAGED
  ${KELVANE_STAGE}/kelvane.exe ${KELVANE_STAGE}/kelvane_saver.scr
  ${KELVANE_STAGE}/LICENSE.txt ${KELVANE_STAGE}/README.txt)
add_custom_command(
  OUTPUT ${KELVANE_STAGED}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVANE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvane> $<TARGET_FILE:kelvane_saver>
          ${KELVANE_LICENSE_TXT} ${KELVANE_README_TXT} ${KELVANE_STAGE}
  DEPENDS kelvane kelvane_saver ${KELVANE_LICENSE_TXT} ${KELVANE_README_TXT}
  VERBATIM)

# The setup program: NSIS (makensis, scripts/deps/windows.txt), a 64-bit
# installer like the programs.
find_program(KELVANE_MAKENSIS makensis REQUIRED)
set(KELVANE_SETUP ${PROJECT_BINARY_DIR}/kelvane-${PROJECT_VERSION}-setup.exe)
add_custom_command(
  OUTPUT ${KELVANE_SETUP}
  COMMAND ${KELVANE_MAKENSIS} -V2 -NOCD
          -DVERSION=${PROJECT_VERSION} -DVERSION4=${PROJECT_VERSION}.0
          -DSTAGE=${KELVANE_STAGE} -DICON=${KELVANE_ICO} -DOUTFILE=${KELVANE_SETUP}
          ${PROJECT_SOURCE_DIR}/cmake/windows/setup.nsi
  DEPENDS ${KELVANE_STAGED} ${KELVANE_ICO} ${PROJECT_SOURCE_DIR}/cmake/windows/setup.nsi
  COMMENT "Making the setup program with NSIS"
  VERBATIM)

# The zip, for copying the saver by hand: one folder, kelvane-<version>.
set(KELVANE_ZIP_NAME kelvane-${PROJECT_VERSION}-windows-x64)
set(KELVANE_ZIP ${PROJECT_BINARY_DIR}/${KELVANE_ZIP_NAME}.zip)
set(KELVANE_ZIP_ROOT ${PROJECT_BINARY_DIR}/zip)
add_custom_command(
  OUTPUT ${KELVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KELVANE_ZIP_ROOT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVANE_ZIP_ROOT}/kelvane-${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E copy ${KELVANE_STAGED} ${KELVANE_ZIP_ROOT}/kelvane-${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${KELVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${KELVANE_ZIP_ROOT}
          ${CMAKE_COMMAND} -E tar cf ${KELVANE_ZIP} --format=zip kelvane-${PROJECT_VERSION}
  DEPENDS ${KELVANE_STAGED}
  COMMENT "Making the zip"
  VERBATIM)

add_custom_target(kelvane_distribution ALL DEPENDS ${KELVANE_SETUP} ${KELVANE_ZIP})
