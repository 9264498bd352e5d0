# The Windows programs, cross-built from this same tree with MinGW-w64 in
# <build>/windows, as part of this build: `cmake --build build` makes
# kelvane.exe, kelvane_saver.scr, the setup program and the zip there, and
# the Windows test programs that tests/wine runs under Wine.
#
# One build for both systems keeps the host tool the Windows build needs at
# hand: its icon resource is drawn by kelvane_icons, built here for the host
# and handed over by path. The Windows build is an external project (a build
# of its own, with cmake/mingw-w64-x86_64.cmake as its toolchain), built after
# kelvane_icons and every time this build is, so a change of the sources
# rebuilds what depends on it.
#
# On by default where the MinGW-w64 compiler is installed (scripts/deps/
# windows.txt), except in sanitizer builds.
find_program(KELVANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(KELVANE_MINGW_CXX AND NOT KELVANE_SANITIZE)
  set(kelvane_windows_default ON)
else()
  set(kelvane_windows_default OFF)
endif()
option(KELVANE_WINDOWS "Cross-build the Windows programs, setup program and zip (MinGW-w64)"
       ${kelvane_windows_default})

set(KELVANE_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
if(KELVANE_WINDOWS)
  if(NOT KELVANE_MINGW_CXX)
    message(FATAL_ERROR "KELVANE_WINDOWS needs x86_64-w64-mingw32-g++-posix "
                        "(scripts/install-deps all)")
  endif()
  include(ExternalProject)
  # Release: what is shipped is optimised and stripped, whatever this
  # build's type.
  ExternalProject_Add(kelvane_windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${KELVANE_WINDOWS_BINARY_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DKELVANE_WERROR=${KELVANE_WERROR}
      -DBUILD_TESTING=${BUILD_TESTING}
      -DKELVANE_HOST_ICONS=$<TARGET_FILE:kelvane_icons>
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS kelvane_icons)
endif()
