# Usage: cmake -DSOURCE=<tree> -DWORK=<dir> -P without_gtest.cmake
#
# Configures with GoogleTest out of reach and builds the demo and the
# release files: configuring must say once that the tests are off and go
# on, and the demo must install.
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
if(NOT EXISTS ${WORK}/demo-home/data/org.example.OstrelQuenlow/bin/ostrel-quenlow-setup)
  message(FATAL_ERROR "the demo did not install:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
