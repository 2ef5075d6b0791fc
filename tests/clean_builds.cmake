# Usage: cmake -DSOURCE=<tree> -DCOMPILER=<c++ compiler> -DWORK=<dir>
#              -P clean_builds.cmake
#
# Builds the launcher and the release files three times from scratch, from
# copies of the source in directories of different names and depths, with
# the given compiler and warnings as errors: as a Release build; as a Debug
# build; and as a distribution builds a package, with no build type and
# its own compiler and linker flags in CXXFLAGS and LDFLAGS (debugging
# information, another optimisation and fortification level, link-time
# optimisation with g++, a path map, position independence). Fails unless
# every build succeeds and gives the same install.run and dist files, byte
# for byte.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
set(distribution_flags "-g -O2 -fstack-protector-strong -Wformat \
-Werror=format-security -fcf-protection -D_FORTIFY_SOURCE=2 -fPIE \
-ffile-prefix-map=${WORK}=.")
get_filename_component(compiler_name ${COMPILER} NAME)
if(compiler_name MATCHES "^g\\+\\+")
  string(APPEND distribution_flags " -flto=auto -ffat-lto-objects")
endif()
set(builds)
foreach(build "one/src;Release;"
    "another/deeper/copy/of/the/src;Debug;"
    "packaged/src;;${distribution_flags}")
  list(GET build 0 copy)
  list(GET build 1 type)
  list(GET build 2 flags)
  set(tree ${WORK}/${copy})
  file(MAKE_DIRECTORY ${tree})
  file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/src ${SOURCE}/cmake ${SOURCE}/tools ${SOURCE}/licenses
       ${SOURCE}/bench ${SOURCE}/demo ${SOURCE}/README.md ${SOURCE}/LICENSE ${SOURCE}/NEWS
       DESTINATION ${tree})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CXXFLAGS=${flags} LDFLAGS=${flags}
            ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -DBUILD_TESTING=OFF
            -DCMAKE_BUILD_TYPE=${type} -DINSTALL_LAUNCHER_WERROR=ON
            -DCMAKE_CXX_COMPILER=${COMPILER}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${tree}/build --target install.run dist
    COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND builds ${tree}/build)
endforeach()

list(GET builds 0 first)
file(GLOB dist_files RELATIVE ${first} ${first}/dist/*)
list(LENGTH dist_files dist_count)
if(dist_count LESS 2)
  message(FATAL_ERROR "dist holds ${dist_count} files: ${dist_files}")
endif()
set(differ)
foreach(file install.run ${dist_files})
  file(SHA256 ${first}/${file} one)
  set(sums ${one})
  foreach(other_build IN LISTS builds)
    if(NOT EXISTS ${other_build}/${file})
      list(APPEND differ "${file} (missing from ${other_build})")
      continue()
    endif()
    file(SHA256 ${other_build}/${file} other)
    list(APPEND sums ${other})
    if(NOT one STREQUAL other)
      list(APPEND differ "${file} (${other_build})")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sums)
  message(STATUS "${file}: ${sums}")
endforeach()
file(REMOVE_RECURSE ${WORK})
if(differ)
  message(FATAL_ERROR "the builds differ in: ${differ}")
endif()
