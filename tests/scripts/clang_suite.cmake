# Usage: cmake -DSOURCE=<tree> -DWORK=<dir> -DGENERATOR=<generator>
#              -DMACHINES=<machine>,... -P clang_suite.cmake
#
# Builds the source tree as the README's CXX=clang++ build does, for the
# machines MACHINES, with the tests on and warnings as errors: every
# target, each test program among them. Then runs a quick part of the suite in that build, the process
# suite against the launcher clang built, the look in-process and the
# checks of the executables, so that a build that compiles but misbehaves
# fails too. The build directory is removed when all passed. The outer
# build's CXXFLAGS and LDFLAGS, a distribution's among them, are for its
# own compiler, not for clang++: the build is the README's, without them.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
string(REPLACE "," ";" MACHINES "${MACHINES}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS --unset=CPPFLAGS
          --unset=LDFLAGS CXX=clang++
          ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
          -DBUILD_TESTING=ON -DINSTALL_LAUNCHER_WERROR=ON
          "-DINSTALL_LAUNCHER_MACHINES=${MACHINES}"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK} --parallel ${jobs}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the clang++ build failed:\n${out}")
endif()
execute_process(
  COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK} --parallel ${jobs}
          --output-on-failure -R "^(static|hint|platform)\\."
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tests of the clang++ build failed:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
