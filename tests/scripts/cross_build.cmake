# Usage: cmake -DSOURCE=<tree> -DWORK=<dir> -P cross_build.cmake
#
# The AArch64 cross build is built as the outer build is: configured with
# Unix Makefiles and a compiler launcher, the outer make's -j3 reaches it as
# a recursive make inside the same job slots (its compiles see the job
# server, and no make warns that it is unavailable), through the launcher;
# configured with Ninja on a PATH without make, it builds all the same, with
# Ninja and through the launcher.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# A compiler launcher that notes each command and what MAKEFLAGS it saw.
file(WRITE ${WORK}/record-launcher "#!/bin/sh
printf '%s|MAKEFLAGS=%s\\n' \"$*\" \"\${MAKEFLAGS-}\" >>\"$0.log\"
exec \"$@\"
")
file(CHMOD ${WORK}/record-launcher PERMISSIONS OWNER_READ OWNER_WRITE
     OWNER_EXECUTE)

# The cross compiles the launcher noted in a build.
function(cross_compiles variable)
  set(lines)
  if(EXISTS ${WORK}/record-launcher.log)
    file(STRINGS ${WORK}/record-launcher.log lines
         REGEX "aarch64-linux-gnu-g\\+\\+")
  endif()
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

function(build name generator)
  file(REMOVE ${WORK}/record-launcher.log)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${name} -G ${generator}
            -DBUILD_TESTING=OFF "-DINSTALL_LAUNCHER_MACHINES=x86_64;aarch64"
            -DCMAKE_CXX_COMPILER_LAUNCHER=${WORK}/record-launcher
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring with ${generator} failed:\n${out}${err}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${WORK}/${name} -j3
            --target install.run-aarch64
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building with ${generator} failed:\n${out}${err}")
  endif()
  if(NOT EXISTS ${WORK}/${name}/aarch64/install.run)
    message(FATAL_ERROR "the ${generator} build made no AArch64 launcher")
  endif()
  file(STRINGS ${WORK}/${name}/aarch64/CMakeCache.txt inner_generator
       REGEX "^CMAKE_GENERATOR:INTERNAL=")
  if(NOT inner_generator STREQUAL "CMAKE_GENERATOR:INTERNAL=${generator}")
    message(FATAL_ERROR "the cross build under ${generator} used "
                        "${inner_generator}")
  endif()
  cross_compiles(compiles)
  if(NOT compiles)
    message(FATAL_ERROR "the cross build under ${generator} did not use the "
                        "compiler launcher")
  endif()
  set(compiles "${compiles}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

build(make "Unix Makefiles")
if(output MATCHES "jobserver unavailable")
  message(FATAL_ERROR "the cross build ran outside the job server:\n${output}")
endif()
foreach(compile IN LISTS compiles)
  if(NOT compile MATCHES "MAKEFLAGS=[^|]*--jobserver-auth=")
    message(FATAL_ERROR "a cross compile outside the job server: ${compile}")
  endif()
endforeach()

# Every program of the PATH but make (and "[", which a CMake list cannot
# hold).
file(MAKE_DIRECTORY ${WORK}/bin)
string(REPLACE ":" ";" path "$ENV{PATH}")
foreach(directory IN LISTS path)
  file(GLOB programs LIST_DIRECTORIES false ${directory}/[A-Za-z0-9_]*)
  foreach(program IN LISTS programs)
    get_filename_component(name ${program} NAME)
    if(NOT name MATCHES "^g?make$" AND NOT EXISTS ${WORK}/bin/${name})
      file(CREATE_LINK ${program} ${WORK}/bin/${name} SYMBOLIC)
    endif()
  endforeach()
endforeach()
set(ENV{PATH} ${WORK}/bin)
find_program(make_program NAMES make gmake NO_CACHE)
if(make_program)
  message(FATAL_ERROR "the PATH without make has ${make_program}")
endif()
build(ninja Ninja)
file(REMOVE_RECURSE ${WORK})
