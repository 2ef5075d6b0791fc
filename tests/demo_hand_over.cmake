# Usage: cmake -DBUILD=<build dir> -P demo_hand_over.cmake
#
# Runs the demo target as the README gives it and checks that it succeeds
# and that the demo setup program was handed exactly the bundle's paths.
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target demo
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${status}:\n${out}${err}")
endif()
file(REAL_PATH ${BUILD}/demo-bundle bundle)
set(setup ${bundle}/.Setup/ql_setup)
set(entry ${bundle}/.Setup/Ostrel_Quenlow_Setup.desktop)
foreach(expected
    "Calling ${setup} ${entry}\n"
    "ql_setup started as: ${setup}\ndesktop entry: ${entry}\n"
    "further arguments: 0\ninstalling: Ostrel Quenlow Setup\n")
  string(FIND "${out}${err}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the demo did not show\n${expected}in\n${out}${err}")
  endif()
endforeach()
