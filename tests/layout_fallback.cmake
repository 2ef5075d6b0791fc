# Usage: cmake -DSOURCE=<tree> -DWORK=<dir> -P layout_fallback.cmake
#
# Configures a copy of the source whose hot-section list names an object
# the C library does not have, as on another distribution's toolchain: the
# build must say so in one notice, keep the default layout and still build
# the launcher.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/install.run.cpp ${SOURCE}/report ${SOURCE}/hint ${SOURCE}/desktop
     ${SOURCE}/cmake ${SOURCE}/tools ${SOURCE}/licenses ${SOURCE}/bench ${SOURCE}/demo
     ${SOURCE}/README.md ${SOURCE}/LICENSE ${SOURCE}/NEWS
     DESTINATION ${WORK}/src)
file(APPEND ${WORK}/src/cmake/layout/hot-text.txt ".text libc.a:no-such-member.o\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -DBUILD_TESTING=OFF
  OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "The ordered start-up layout is off[^\n]*no-such-member"
       notices "${out}")
list(LENGTH notices count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the layout notice was shown ${count} times:\n${out}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target install.run
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND readelf -SW ${WORK}/build/install.run
  OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(sections MATCHES "\\.rodata\\.hot")
  message(FATAL_ERROR "the default layout was not kept:\n${sections}")
endif()
file(REMOVE_RECURSE ${WORK})
