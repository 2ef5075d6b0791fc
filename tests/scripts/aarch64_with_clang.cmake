# Usage: cmake -DSOURCE=<tree> -DWORK=<dir> -P aarch64_with_clang.cmake
#
# Cross-builds the AArch64 release file with clang, which targets AArch64
# itself, and the cross binutils alone: it must link the launcher's own
# objects only, and carry the machine, its ABI note and its branch
# protection.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
# The outer build's CXXFLAGS and LDFLAGS are for its own compiler.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS --unset=CPPFLAGS
          --unset=LDFLAGS
          ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}
          --toolchain ${SOURCE}/cmake/aarch64-linux-gnu.cmake
          -DAARCH64_CXX=clang++ -DBUILD_TESTING=OFF
          -DINSTALL_LAUNCHER_WERROR=ON
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK} --target install.run.release
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB release ${WORK}/dist/install.run-*-aarch64-linux)
execute_process(COMMAND readelf -hn ${release} OUTPUT_VARIABLE shown
  COMMAND_ERROR_IS_FATAL ANY)
foreach(expected "Machine: +AArch64" "OS: Linux, ABI: 3.7.0"
    "AArch64 feature: BTI, PAC")
  if(NOT shown MATCHES "${expected}")
    message(FATAL_ERROR "${release} lacks ${expected}:\n${shown}")
  endif()
endforeach()
execute_process(
  COMMAND sh ${SOURCE}/tests/scripts/own_objects_only.sh
          ${WORK}/install.run.release.map
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${WORK})
