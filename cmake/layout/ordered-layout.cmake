# make_ordered_layout(<result variable>)
#
# The start-up layout of the x86-64 launcher. From a cold medium every page
# the kernel must read costs a request to a slow device, and the start-up
# code of the static C library is spread over the whole text segment. This
# makes a linker script from the toolchain's own default script (ld
# --verbose) with two insertions: the hot read-only data and .eh_frame,
# whose start the start-up reads, right after the headers, in the pages the
# exec's first read brings in; and the hot code (hot-text.txt, about 127
# KiB) at the start of .text, inside one 128 KiB readahead window. The
# lists come from a traced hand-over (trace-hot-sections.sh). Sets the
# result to the script's path; on another machine, with another linker or
# where the C library's objects differ from the lists, to "" with one
# notice: the default layout then stays.
function(make_ordered_layout result)
  set(${result} "" PARENT_SCOPE)
  if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64 OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  # A throwaway link, kept out of the build's top with CMake's own files.
  set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/layout-probe)
  file(WRITE ${probe}/probe.cpp "int main() { return 0; }\n")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${LAUNCHER_LINK_OPTIONS} -Wl,--verbose
            ${probe}/probe.cpp -o ${probe}/probe
    OUTPUT_VARIABLE verbose ERROR_QUIET RESULT_VARIABLE status)
  string(FIND "${verbose}" "GNU ld" gnu_ld)
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" script "${verbose}")
  set(script "${CMAKE_MATCH_1}")
  set(relr "  .relr.dyn : { *(.relr.dyn) }\n")
  set(eh_frame
      "  .eh_frame       : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }\n")
  set(text "  .text           :\n  {\n")
  set(why "")
  if(NOT status EQUAL 0 OR gnu_ld LESS 0 OR script STREQUAL "")
    set(why "the linker is not GNU ld, or gave no default script")
  else()
    foreach(anchor relr eh_frame text)
      string(FIND "${script}" "${${anchor}}" at)
      if(at LESS 0)
        set(why "the default linker script has no ${anchor} statement as expected")
      endif()
    endforeach()
  endif()

  # The listed objects must be the toolchain's: archive members, start-up
  # files; the launcher's own are always there.
  set(sections "")
  foreach(list hot-text hot-rodata)
    file(STRINGS ${here}/${list}.txt lines REGEX "^[^#]")
    set(${list}_lines "")
    foreach(line IN LISTS lines)
      string(REPLACE " " ";" fields "${line}")
      list(GET fields 0 section)
      list(GET fields 1 object)
      if(object MATCHES "^([^:]+):(.+)$")
        set(archive ${CMAKE_MATCH_1})
        set(member ${CMAKE_MATCH_2})
        if(NOT DEFINED members_${archive})
          execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
                          OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
          execute_process(COMMAND ${CMAKE_AR} t ${path}
                          OUTPUT_VARIABLE listing ERROR_QUIET)
          string(REPLACE "\n" ";" members_${archive} "${listing}")
        endif()
        if(NOT member IN_LIST members_${archive} AND why STREQUAL "")
          set(why "${archive} has no ${member}")
        endif()
        string(APPEND ${list}_lines "    *${archive}:${member}(${section})\n")
      else()
        if(NOT object MATCHES "\\.cpp\\.o$")
          execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${object}
                          OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
          if(NOT IS_ABSOLUTE "${path}" AND why STREQUAL "")
            set(why "the toolchain has no ${object}")
          endif()
        endif()
        string(APPEND ${list}_lines "    *${object}(${section})\n")
      endif()
    endforeach()
  endforeach()
  if(NOT why STREQUAL "")
    message(STATUS "The ordered start-up layout is off, the default layout "
                   "stays: ${why} (the hot-section lists were made for "
                   "Debian 12's toolchain).")
    return()
  endif()

  string(REPLACE "${eh_frame}" "" script "${script}")
  string(REPLACE "${relr}"
    "${relr}  .rodata.hot     :\n  {\n${hot-rodata_lines}  }\n${eh_frame}"
    script "${script}")
  string(REPLACE "${text}" "${text}${hot-text_lines}" script "${script}")
  set(path ${PROJECT_BINARY_DIR}/ordered-layout.ld)
  file(WRITE ${path} "${script}\n")
  set(${result} ${path} PARENT_SCOPE)
endfunction()
