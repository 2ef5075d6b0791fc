# licence_texts(<result variable>)
#
# The licence texts of what the static launcher contains besides its own
# code, copied from the system's own copies into the build tree: the GNU C
# library's LGPL-2.1, and for GCC's runtime support code the GPL-3.0 and the
# GCC Runtime Library Exception (on Debian taken from libgcc-s1's copyright
# file). Sets the result to the copies' paths; stops, naming what is
# missing, where the system has none, since a release must ship them.
function(licence_texts result)
  set(directory ${PROJECT_BINARY_DIR}/licenses)
  file(MAKE_DIRECTORY ${directory})
  find_file(LGPL_2_1_TEXT NAMES LGPL-2.1 COPYING.LIB
    PATHS /usr/share/common-licenses /usr/share/licenses/glibc NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_file(GPL_3_0_TEXT NAMES GPL-3 COPYING3
    PATHS /usr/share/common-licenses /usr/share/licenses/libgcc NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_file(GCC_EXCEPTION_TEXT NAMES COPYING.RUNTIME copyright
    PATHS /usr/share/licenses/libgcc /usr/share/doc/libgcc-s1 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(exception "")
  if(GCC_EXCEPTION_TEXT)
    file(READ ${GCC_EXCEPTION_TEXT} text)
    string(FIND "${text}" "GCC RUNTIME LIBRARY EXCEPTION" begin)
    set(last "requirements of the license of GCC.")
    string(FIND "${text}" "${last}" end)
    if(begin GREATER_EQUAL 0 AND end GREATER begin)
      string(LENGTH "${last}" last_length)
      math(EXPR length "${end} + ${last_length} - ${begin}")
      string(SUBSTRING "${text}" ${begin} ${length} exception)
    endif()
  endif()
  if(NOT LGPL_2_1_TEXT OR NOT GPL_3_0_TEXT OR exception STREQUAL "")
    message(FATAL_ERROR
      "The licence texts the release files ship were not found: the LGPL-2.1 "
      "and GPL-3 (Debian: base-files, in /usr/share/common-licenses) and the "
      "GCC Runtime Library Exception (Debian: libgcc-s1's copyright file; "
      "Fedora: /usr/share/licenses/libgcc/COPYING.RUNTIME).")
  endif()
  configure_file(${LGPL_2_1_TEXT} ${directory}/LGPL-2.1.txt COPYONLY)
  configure_file(${GPL_3_0_TEXT} ${directory}/GPL-3.0.txt COPYONLY)
  file(WRITE ${directory}/GCC-exception-3.1.txt "${exception}\n")
  set(${result} ${directory}/LGPL-2.1.txt ${directory}/GPL-3.0.txt
      ${directory}/GCC-exception-3.1.txt PARENT_SCOPE)
endfunction()
