# Run by `cmake --install` after everything else is installed: every
# installed program and library gets exactly the installed runtime path
# (KAVTEC_INSTALL_RPATH). CMake's own edit expects the build path with the
# trailing separator that the linker launcher removed, and leaves a path it
# does not find as it was, build folders included.
cmake_minimum_required(VERSION 3.25)
foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  set(file "${installed}")
  if(NOT EXISTS "${file}" AND DEFINED ENV{DESTDIR})
    set(file "$ENV{DESTDIR}${installed}")
  endif()
  if(IS_SYMLINK "${file}" OR NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    continue()
  endif()
  set(error "")
  set(runpath "")
  file(READ_ELF "${file}" RUNPATH runpath CAPTURE_ERROR error)
  if(error OR runpath STREQUAL "")
    continue()
  endif()
  list(JOIN runpath ":" current)
  if(NOT current STREQUAL KAVTEC_INSTALL_RPATH)
    file(RPATH_CHANGE FILE "${file}" OLD_RPATH "${current}" NEW_RPATH "${KAVTEC_INSTALL_RPATH}")
  endif()
endforeach()
