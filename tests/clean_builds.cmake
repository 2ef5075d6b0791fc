# Usage: cmake -DSOURCE=<tree> -DCOMPILER=<c++ compiler> -DWORK=<dir>
#              -P clean_builds.cmake
#
# Builds the launcher twice from scratch, from copies of the source in two
# directories of different names and depths, with the given compiler and
# warnings as errors. Fails unless both builds succeed and produce a
# byte-identical install.run.
file(REMOVE_RECURSE ${WORK})
set(digests)
foreach(copy one/src another/deeper/copy/of/the/src)
  set(tree ${WORK}/${copy})
  file(MAKE_DIRECTORY ${tree})
  file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/install.run.cpp ${SOURCE}/cmake
       ${SOURCE}/bench
       DESTINATION ${tree})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -DBUILD_TESTING=OFF
            -DCMAKE_CXX_COMPILER=${COMPILER}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${tree}/build --target install.run
    COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 ${tree}/build/install.run digest)
  message(STATUS "${tree}/build/install.run: ${digest}")
  list(APPEND digests ${digest})
endforeach()
list(REMOVE_DUPLICATES digests)
list(LENGTH digests distinct)
file(REMOVE_RECURSE ${WORK})
if(NOT distinct EQUAL 1)
  message(FATAL_ERROR "the two builds differ")
endif()
