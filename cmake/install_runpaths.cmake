# Run by `cmake --install` after everything else is installed: every
# installed program and library gets exactly the installed runtime path
# (KAVTEC_INSTALL_RPATH), followed by KAVTEC_RUNTIME_RPATH where it was
# linked with that folder (the sanitized build's programs, which load the
# sanitizer runtime from there). CMake's own edit expects the build path with the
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
  set(wanted "${KAVTEC_INSTALL_RPATH}")
  if(NOT KAVTEC_RUNTIME_RPATH STREQUAL "" AND KAVTEC_RUNTIME_RPATH IN_LIST runpath)
    string(APPEND wanted ":${KAVTEC_RUNTIME_RPATH}")
  endif()
  list(JOIN runpath ":" current)
  if(NOT current STREQUAL wanted)
    file(RPATH_CHANGE FILE "${file}" OLD_RPATH "${current}" NEW_RPATH "${wanted}")
  endif()
endforeach()
