# Usage: cmake -DSOURCE=<tree> -DVERSION=<version> -DWORK=<dir>
#              -P machines_named.cmake
#
# A build that names only aarch64 on x86-64 ships and installs exactly the
# AArch64 launcher and ql_setup, nothing of the machine it was built on,
# not even the link to its launcher; one that names no machine stops
# configuring.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/none -DBUILD_TESTING=OFF
          -DINSTALL_LAUNCHER_MACHINES=
  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(status EQUAL 0 OR NOT err MATCHES "names no machine")
  message(FATAL_ERROR "configuring with no machine named did not stop:\n${err}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -DBUILD_TESTING=OFF
          -DINSTALL_LAUNCHER_MACHINES=aarch64
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target dist
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB shipped RELATIVE ${WORK}/build/dist ${WORK}/build/dist/*)
set(expected LICENSE NOTICE SHA256SUMS install.run-${VERSION}-aarch64-linux
    ql_setup-${VERSION}-aarch64-linux)
list(SORT shipped)
if(NOT shipped STREQUAL expected)
  message(FATAL_ERROR "dist holds ${shipped}, not ${expected}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/prefix
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB installed RELATIVE ${WORK}/prefix/libexec/install-launcher
  ${WORK}/prefix/libexec/install-launcher/*-linux)
if(NOT installed STREQUAL "aarch64-linux")
  message(FATAL_ERROR "the install holds the launchers of ${installed}")
endif()
# The link where 1.2 and earlier put the launcher is the build machine's
# alone: none here, rather than one to a file for another machine.
if(EXISTS ${WORK}/prefix/libexec/install-launcher/install.run OR
   IS_SYMLINK ${WORK}/prefix/libexec/install-launcher/install.run)
  message(FATAL_ERROR "the install links install.run to a launcher for "
                      "another machine")
endif()
file(REMOVE_RECURSE ${WORK})
