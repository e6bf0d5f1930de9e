# Shared build rules: warnings, sanitizers, and the pieces that make up the
# Kerberos library.

set(KAVTEC_WARNINGS -Wall -Wextra -Wshadow -Wnull-dereference -Wformat=2 -Werror)
# The test builds link with lld, a few times quicker than the default
# linker on the larger programs; the packages keep the default.
option(KAVTEC_LLD "Link with lld" OFF)
if(KAVTEC_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# A folder that installed programs of this build find libraries in besides
# the suite's own (cmake/install_runpaths.cmake): the sanitizer runtime's.
set(KAVTEC_RUNTIME_RPATH "")
if(KAVTEC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The binary interface is byte-packed records with native pointers at odd
  # offsets inside 2-aligned guarded blocks; x86-64 loads them unaligned.
  add_compile_options(-fno-sanitize=alignment)
  add_link_options(-fsanitize=address,undefined)
  # Sources ask KAVTEC_SANITIZE_ADDRESS, which both compilers define alike
  # (GCC names the sanitizer __SANITIZE_ADDRESS__, clang has a feature test).
  add_compile_definitions(KAVTEC_SANITIZE_ADDRESS=1)
  set(KAVTEC_SANITIZE_FLAGS "-fsanitize=address,undefined -fno-omit-frame-pointer")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang links the sanitizer runtime into executables only; the shared
    # libraries, linked with --no-undefined, and every program use its shared
    # copy, which each program finds through its runtime path (a library
    # finds it already loaded).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
      OUTPUT_VARIABLE KAVTEC_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(KAVTEC_ASAN_RUNTIME_DIR ${KAVTEC_ASAN_RUNTIME} DIRECTORY)
    add_link_options(-shared-libasan
      "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,-rpath,${KAVTEC_ASAN_RUNTIME_DIR}>")
    string(APPEND KAVTEC_SANITIZE_FLAGS " -shared-libasan -Wl,-rpath,${KAVTEC_ASAN_RUNTIME_DIR}")
    set(KAVTEC_RUNTIME_RPATH ${KAVTEC_ASAN_RUNTIME_DIR})
    # GCC's libraries are never unloaded (they carry unique symbols), so the
    # objects they keep for the life of the process stay reachable; clang's
    # would go at the last dlclose and leave those objects behind as leaks.
    # Both builds keep a loaded library for the life of the process.
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-z,nodelete")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-z,nodelete")
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/LeanLink.cmake)

# The suite's shared libraries and programs carry the C++ library inside
# them, its symbols kept private: loading and relocating the shared libstdc++
# costs every process start more than all the rest of its start-up. The
# Kerberos libraries' interfaces are C; the platform library's is C++, whose
# objects every copy lays out alike (one compiler and library version) and
# allocates from malloc. An exception may pass from one object to another
# (a store transaction's body throws through the store into its caller), so
# the unwinder is the one shared libgcc_s of the process: a second, static
# copy in a library would find its register table unset when a frame of that
# library is unwound from elsewhere, and abort. The sanitizer build keeps the
# shared runtime its interceptors expect.
function(kavtec_private_runtime target)
  if(NOT KAVTEC_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -Wl,--exclude-libs,ALL)
  endif()
  kavtec_lean_link(${target})
endfunction()

# Our own targets get the warnings; third-party code does not.
function(kavtec_warnings target)
  target_compile_options(${target} PRIVATE ${KAVTEC_WARNINGS})
endfunction()

# Adds every immediate subfolder of DIR that holds code, so that each
# subsystem owns its own build file. A subfolder with C or C++ sources but
# no CMakeLists.txt is a configure error (a target is never dropped in
# silence); one without them holds headers, data or scripts that others use.
function(kavtec_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
    if(NOT IS_DIRECTORY ${path})
      continue()
    endif()
    if(EXISTS ${path}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
      continue()
    endif()
    file(GLOB_RECURSE sources ${path}/*.c ${path}/*.cpp)
    if(sources)
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${path})
      message(FATAL_ERROR "${shown} holds sources but no CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# A target NAME that builds every target of the tree but those under the
# folders EXCEPT. Usage: kavtec_suite_target(<name> EXCEPT folder...)
function(kavtec_suite_target name)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  set(targets "")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    set(skip OFF)
    foreach(except ${S_EXCEPT})
      if(folder STREQUAL except OR folder MATCHES "^${except}/")
        set(skip ON)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    get_property(here DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${here})
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
  endwhile()
  add_custom_target(${name})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded)
      add_dependencies(${name} ${target})
    endif()
  endforeach()
endfunction()

# One part of the Kerberos library (krb5/<name>): an object library whose
# objects go into libkvkrb5.so and into the static kvkrb5_internal that the
# tests link. Usage: kavtec_krb5_part(<name> SOURCES ... [LIBS ...])
function(kavtec_krb5_part name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(kvkrb5_${name} OBJECT ${P_SOURCES})
  target_include_directories(kvkrb5_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_compile_definitions(kvkrb5_${name} PUBLIC KVKRB5_BUILD)
  target_link_libraries(kvkrb5_${name} PUBLIC kvcrypto kvplatform ${P_LIBS})
  kavtec_warnings(kvkrb5_${name})
  set_property(GLOBAL APPEND PROPERTY KAVTEC_KRB5_PARTS kvkrb5_${name})
endfunction()

# GoogleTest's header, precompiled once for every test program of the
# GCC build: reading it is a quarter of a small test file's compile time.
# (clang would refuse the one header for programs whose definitions differ,
# and its build is quick enough without.)
function(kavtec_gtest_header target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(NOT TARGET kavtec_gtest_header)
    set(source ${PROJECT_BINARY_DIR}/kavtec_gtest_header.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The precompiled GoogleTest header's own unit.\n")
    endif()
    add_library(kavtec_gtest_header OBJECT ${source})
    target_link_libraries(kavtec_gtest_header PRIVATE GTest::gtest)
    target_precompile_headers(kavtec_gtest_header PRIVATE <gtest/gtest.h>)
    # Compiled as the programs' own code is.
    set_target_properties(kavtec_gtest_header PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(kavtec_gtest_header PRIVATE -fPIE)
    kavtec_warnings(kavtec_gtest_header)
  endif()
  target_precompile_headers(${target} REUSE_FROM kavtec_gtest_header)
endfunction()

# A test executable of suite SUITE with GoogleTest; each case becomes a CTest
# test named SUITE.<Case>. Usage: kavtec_gtest(<suite> <target> SOURCES ...
# LIBS ... [TIMEOUT seconds] [FIXTURES name...] [COST seconds])
#
# COST, for a program whose cases each take seconds, starts them before the
# short ones where CTest has no times of its own yet (a fresh build), so
# that they do not end the run alone.
# Every case has a time limit a few times its normal length on a loaded
# two-core machine under the sanitizers (KAVTEC_GTEST_TIMEOUT unless
# TIMEOUT), so that a hang fails within minutes and names the case.
# FIXTURES names the CTest fixtures its cases need (kdc_lab: see
# tests/peers/kdc/CMakeLists.txt).
function(kavtec_gtest suite target)
  cmake_parse_arguments(T "" "TIMEOUT;COST" "SOURCES;LIBS;FIXTURES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${KAVTEC_GTEST_TIMEOUT})
  endif()
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    KAVTEC_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KAVTEC_BINARY_DIR="${PROJECT_BINARY_DIR}")
  kavtec_warnings(${target})
  kavtec_gtest_header(${target})
  gtest_discover_tests(${target} TEST_PREFIX "${suite}." DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${suite} TIMEOUT ${T_TIMEOUT} COST ${T_COST} FIXTURES_REQUIRED "${T_FIXTURES}")
  kavtec_gtest_environment(${target} ${T_FIXTURES})
endfunction()

# The environment of the cases gtest_discover_tests found in TARGET: the
# usual one with what the fixtures NAMES add. The discovery script flattens
# every property into one list, so that a list-valued ENVIRONMENT would keep
# its first item only: a script run after it gives the cases the whole one.
function(kavtec_gtest_environment target)
  kavtec_fixture_environment(environment ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${script} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Every test runs with a simulated clock by default, so that a test that
# forgets to name its own can never move the machine's real clock. Tests of
# the clock engine point LCS_SIMULATED_CLOCK at a fresh file of their own.
set(KAVTEC_TEST_ENVIRONMENT
  "KAVTEC_BINARY_DIR=${PROJECT_BINARY_DIR}"
  "LCS_SIMULATED_CLOCK=${PROJECT_BINARY_DIR}/Testing/simulated-clock"
  "QT_QPA_PLATFORM=offscreen")

# The KDC lab fixture (tests/peers/kdc/CMakeLists.txt).
set(KAVTEC_KDC_TEMPLATES ${PROJECT_BINARY_DIR}/Testing/kdc-templates)
set(KAVTEC_FIXTURE_ENVIRONMENT_kdc_lab "KDC_REALM_TEMPLATES=${KAVTEC_KDC_TEMPLATES}")

set(KAVTEC_GTEST_TIMEOUT 60)
set(KAVTEC_QTTEST_TIMEOUT 180)

# The environment of a test that needs the fixtures NAMES: the usual one
# with what each fixture adds to it.
function(kavtec_fixture_environment out)
  set(environment ${KAVTEC_TEST_ENVIRONMENT})
  foreach(fixture ${ARGN})
    list(APPEND environment ${KAVTEC_FIXTURE_ENVIRONMENT_${fixture}})
  endforeach()
  set(${out} "${environment}" PARENT_SCOPE)
endfunction()

# A QtTest executable of suite SUITE (one CTest test named SUITE.<target>),
# run under the offscreen platform. Screenshots go to
# KAVTEC_SCREENSHOT_DIR/<program>/. Usage: kavtec_qttest(<suite> <target>
# SOURCES ... LIBS ... [TIMEOUT seconds] [FIXTURES name...] [COST seconds]);
# the time limit covers the whole program (KAVTEC_QTTEST_TIMEOUT unless
# TIMEOUT); COST as for kavtec_gtest.
function(kavtec_qttest suite target)
  cmake_parse_arguments(T "" "TIMEOUT;COST" "SOURCES;LIBS;FIXTURES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${KAVTEC_QTTEST_TIMEOUT})
  endif()
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  add_executable(${target} ${T_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_LIBS} Qt6::Test Qt6::Widgets Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    KAVTEC_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KAVTEC_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KAVTEC_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
  kavtec_warnings(${target})
  add_test(NAME ${suite}.${target} COMMAND ${target})
  kavtec_fixture_environment(environment ${T_FIXTURES})
  set_tests_properties(${suite}.${target} PROPERTIES LABELS ${suite} TIMEOUT ${T_TIMEOUT} COST ${T_COST}
    ENVIRONMENT "${environment}" FIXTURES_REQUIRED "${T_FIXTURES}")
endfunction()
