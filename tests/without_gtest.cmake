# Usage: cmake -DSOURCE=<tree> -DWORK=<dir> -P without_gtest.cmake
#
# Configures with GoogleTest out of reach and builds the demo and the
# release files: configuring must say once that the tests are off and go
# on, and the demo must hand over.
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "Tests are off" notices "${out}")
list(LENGTH notices count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "'Tests are off' shown ${count} times:\n${out}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK} --target demo dist
  OUTPUT_VARIABLE out ERROR_VARIABLE err COMMAND_ERROR_IS_FATAL ANY)
string(FIND "${out}${err}" "Ostrel Quenlow is installed in" at)
if(at LESS 0)
  message(FATAL_ERROR "the demo did not hand over:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
