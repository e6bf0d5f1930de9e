# cmake -DFILE=<elf> -P clean_runpath.cmake: drops the empty entries of the
# file's RUNPATH (or RPATH) in place; the string keeps its room in the file,
# so installation can still replace it with the installed runpath.
cmake_minimum_required(VERSION 3.25)
file(READ_ELF "${FILE}" RUNPATH runpath RPATH rpath CAPTURE_ERROR error)
if(error)
  return()
endif()
# READ_ELF hands the entries out as a list.
foreach(entries IN ITEMS "${runpath}" "${rpath}")
  if(entries STREQUAL "")
    continue()
  endif()
  list(JOIN entries ":" current)
  list(REMOVE_ITEM entries "")
  list(JOIN entries ":" cleaned)
  if(NOT cleaned STREQUAL current)
    file(RPATH_CHANGE FILE "${FILE}" OLD_RPATH "${current}" NEW_RPATH "${cleaned}")
  endif()
endforeach()
