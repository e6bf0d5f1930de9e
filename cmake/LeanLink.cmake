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
# The sanitizer build keeps its default link.
function(kavtec_lean_link target)
  if(KAVTEC_SANITIZE)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(NOT KAVTEC_LLD)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
