# Usage: cmake -DVERSION=<version> -DRELEASES=<machine>=<file>,...
#              -DOTHERS=<file>,... -P release_note.cmake
#
# The version note marks a release build, so that the media tool takes
# nothing else: each release file, the launcher's and the kit's ql_setup's
# (named <program>-<version>-<machine>-linux), carries it, naming its
# program, the version and its machine, and no other build of the
# project's sources does, the programs as built with their symbols and
# every build for the tests alike.
cmake_policy(VERSION 3.21)
find_program(READELF readelf)
if(NOT READELF)
  message(FATAL_ERROR "readelf is not installed (Debian: binutils)")
endif()
function(version_note variable file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} was not built")
  endif()
  execute_process(COMMAND ${READELF} -p .note.install-launcher ${file}
    OUTPUT_VARIABLE dump ERROR_QUIET)
  set(note "")
  if(dump MATCHES "(install\\.run|ql_setup) [^\n]*")
    string(STRIP "${CMAKE_MATCH_0}" note)
  endif()
  set(${variable} "${note}" PARENT_SCOPE)
endfunction()
set(problems "")
string(REPLACE "," ";" RELEASES "${RELEASES}")
string(REPLACE "," ";" OTHERS "${OTHERS}")
foreach(release IN LISTS RELEASES)
  string(REGEX REPLACE "=.*" "" machine "${release}")
  string(REGEX REPLACE "^[^=]*=" "" file "${release}")
  get_filename_component(program ${file} NAME)
  string(REGEX REPLACE "-.*" "" program "${program}")
  version_note(note ${file})
  if(NOT note STREQUAL "${program} ${VERSION} ${machine}-linux")
    string(APPEND problems "${file} carries the note \"${note}\"\n")
  endif()
endforeach()
foreach(file IN LISTS OTHERS)
  version_note(note ${file})
  if(NOT note STREQUAL "")
    string(APPEND problems "${file}, no release file, carries \"${note}\"\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
