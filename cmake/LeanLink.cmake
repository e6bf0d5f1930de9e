# Link options that make the command-line programs and the Kerberos
# libraries start with less work: every process maps, relocates and faults
# in less of them.
#  --gc-sections          drops the parts of the static C++ runtime that
#                         nothing calls (a third of kvk's code).
#  -z pack-relative-relocs  stores the relative relocations (vtables and
#                         tables of pointers) as a bitmap the loader applies
#                         in a few instructions each (glibc 2.36 and GNU ld
#                         2.38 or later; lld 14 would leave out the version
#                         mark the loader asks for, so the lld test builds
#                         keep the plain form).
# A program also names Nettle first among its libraries (it calls none of
# it itself): Nettle is linked with immediate binding, and each of its
# several hundred references to its own functions is looked up through the
# process's objects in load order, so that Nettle found right after the
# program takes a tenth of a klist's instructions fewer than Nettle found
# last, behind the suite's libraries, libgcc_s and libc.
# The sanitizer build keeps its default link.
function(kavtec_lean_link target)
  if(KAVTEC_SANITIZE)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(NOT KAVTEC_LLD)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND TARGET PkgConfig::NETTLE)
    get_target_property(nettle PkgConfig::NETTLE INTERFACE_LINK_LIBRARIES)
    target_link_options(${target} PRIVATE -Wl,--push-state,--no-as-needed ${nettle} -Wl,--pop-state)
  endif()
endfunction()
