# Usage: cmake -DSOURCE=<tree> -DCOMPILER=<c++ compiler> -DWORK=<dir>
#              -P clean_builds.cmake
#
# Builds the launcher and the release files twice from scratch, from copies
# of the source in two directories of different names and depths, with the
# given compiler and warnings as errors. Fails unless both builds succeed and
# give a byte-identical install.run and byte-identical dist files.
file(REMOVE_RECURSE ${WORK})
set(builds)
foreach(copy one/src another/deeper/copy/of/the/src)
  set(tree ${WORK}/${copy})
  file(MAKE_DIRECTORY ${tree})
  file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/install.run.cpp ${SOURCE}/report ${SOURCE}/hint ${SOURCE}/desktop ${SOURCE}/cmake ${SOURCE}/tools ${SOURCE}/licenses
       ${SOURCE}/bench ${SOURCE}/README.md ${SOURCE}/LICENSE ${SOURCE}/NEWS
       DESTINATION ${tree})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -DBUILD_TESTING=OFF
            -DCMAKE_CXX_COMPILER=${COMPILER}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${tree}/build --target install.run dist
    COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND builds ${tree}/build)
endforeach()

list(GET builds 0 first)
list(GET builds 1 second)
file(GLOB dist_files RELATIVE ${first} ${first}/dist/*)
list(LENGTH dist_files dist_count)
if(dist_count LESS 2)
  message(FATAL_ERROR "dist holds ${dist_count} files: ${dist_files}")
endif()
set(differ)
foreach(file install.run ${dist_files})
  file(SHA256 ${first}/${file} one)
  if(NOT EXISTS ${second}/${file})
    list(APPEND differ ${file})
    continue()
  endif()
  file(SHA256 ${second}/${file} other)
  message(STATUS "${file}: ${one} ${other}")
  if(NOT one STREQUAL other)
    list(APPEND differ ${file})
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(differ)
  message(FATAL_ERROR "the two builds differ in: ${differ}")
endif()
