# Usage: cmake -DBUILD=<build dir> -P demo_hand_over.cmake
#
# Runs the demo target as the README gives it and checks that it succeeds,
# that the launcher handed the kit's ql_setup exactly the bundle's paths,
# and that it installed the payload into the build tree, in the folder
# X-Setup-Id names, with its menu entry under that desktop id.
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target demo
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${status}:\n${out}${err}")
endif()
file(REAL_PATH ${BUILD}/demo-bundle bundle)
set(setup ${bundle}/.Setup/ql_setup)
set(entry ${bundle}/.Setup/Ostrel_Quenlow_Setup.desktop)
string(FIND "${out}${err}" "Calling ${setup} ${entry}\n" at)
if(at LESS 0)
  message(FATAL_ERROR "the demo did not hand over to ${setup}:\n${out}${err}")
endif()
set(installed ${BUILD}/demo-home/data/org.example.OstrelQuenlow)
set(menu ${BUILD}/demo-home/data/applications/org.example.OstrelQuenlow.desktop)
foreach(file bin/ostrel-quenlow-setup icons/ostrel-quenlow.svg)
  file(SHA256 ${bundle}/payload/${file} shipped)
  if(EXISTS ${installed}/${file})
    file(SHA256 ${installed}/${file} copied)
  endif()
  if(NOT copied STREQUAL shipped)
    message(FATAL_ERROR "the demo did not install ${installed}/${file}:\n"
                        "${out}${err}")
  endif()
  unset(copied)
endforeach()
if(NOT EXISTS ${menu})
  message(FATAL_ERROR "the demo's menu entry ${menu} is missing:\n${out}${err}")
endif()
