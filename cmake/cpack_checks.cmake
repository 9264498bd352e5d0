# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). The
# Debian package's Depends on the shared libraries come from dpkg-shlibdeps
# (of dpkg-dev), which reads the programs with `file`: without either, CPack
# would warn and build a package that installs without the libraries the
# programs need. Stop instead, saying what to install.
# A program counts when it can be run, not merely read.
cmake_policy(SET CMP0109 NEW)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(missing)
  foreach(tool dpkg-shlibdeps file)
    find_program(kelvane_found_${tool} ${tool})
    if(NOT kelvane_found_${tool})
      list(APPEND missing ${tool})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing " and " said)
    message(FATAL_ERROR
      "kelvane: the Debian package needs ${said} to find the packages of its libraries; "
      "install dpkg-dev and file (scripts/install-deps package), then run cpack again")
  endif()
endif()
