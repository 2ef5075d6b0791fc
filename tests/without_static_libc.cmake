# Usage: cmake -DSOURCE=<tree> -DWORK=<dir> -P without_static_libc.cmake
#
# Configures with a compiler that cannot link statically, as on a machine
# without the static C library: configuring must stop and name the package.
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/c++ "#!/bin/sh
for arg; do [ \"$arg\" = -static ] && { echo 'cannot find -lc' >&2; exit 1; }; done
exec c++ \"$@\"
")
file(CHMOD ${WORK}/c++ PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build
          -DCMAKE_CXX_COMPILER=${WORK}/c++
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
string(REGEX REPLACE "[ \n]+" " " said "${err}")
if(status EQUAL 0 OR NOT said MATCHES "Debian and Ubuntu libc6-dev, Fedora and RHEL glibc-static, openSUSE glibc-devel-static")
  message(FATAL_ERROR "configuring did not stop naming the package:\n${out}${err}")
endif()
