# Usage: cmake -DBUILD=<build dir> -P demo_hand_over.cmake
#
# Runs the demo target as the README gives it and checks that it succeeds,
# that the model setup program was handed exactly the bundle's paths, and
# that it installed into the build tree, with its menu entry under the
# product's own name, Exec set to the installed program.
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target demo
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${status}:\n${out}${err}")
endif()
file(REAL_PATH ${BUILD}/demo-bundle bundle)
set(setup ${bundle}/.Setup/ql_setup)
set(entry ${bundle}/.Setup/Ostrel_Quenlow_Setup.desktop)
set(installed ${BUILD}/demo-home/data/ostrel-quenlow)
foreach(expected
    "Calling ${setup} ${entry}\n"
    "Ostrel Quenlow is installed in ${installed}; start it from your menu.\n")
  string(FIND "${out}${err}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the demo did not show\n${expected}in\n${out}${err}")
  endif()
endforeach()
file(READ ${BUILD}/demo-home/data/applications/ostrel-quenlow.desktop menu)
string(FIND "${menu}" "\nExec=\"${installed}/bin/ostrel-quenlow-setup\"\n" at)
if(at LESS 0 OR NOT EXISTS ${installed}/bin/ostrel-quenlow-setup)
  message(FATAL_ERROR "the demo's menu entry or program is missing:\n${menu}")
endif()
