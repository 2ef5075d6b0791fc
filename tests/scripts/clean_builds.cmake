# Usage: cmake -DSOURCE=<tree> -DCOMPILER=<c++ compiler> -DVERSION=<version>
#              -DMACHINES=<machine>,... -DWORK=<dir> -P clean_builds.cmake
#
# Builds the launcher and the release files of MACHINES three times from
# scratch, from clones of the source's checkout (its commit, as a packager
# gets it: nothing uncommitted, nothing untracked) in directories of
# different names and depths, with the given compiler and warnings as
# errors: as a Release build; as a Debug build; and as a distribution
# builds a package, with no build type and its own compiler and linker
# flags in CXXFLAGS and LDFLAGS (debugging information, another
# optimisation and fortification level, link-time optimisation with g++, a
# path map, position independence). Each clones and builds under a umask of
# its own, 022, 002 and 027. Fails unless every build succeeds and gives
# the same install.run, AArch64 install.run where built and dist files,
# byte for byte, and the dist files the same modes, 0755 for a program and
# 0644 for the rest. A source that is no git checkout is skipped.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
find_program(GIT git)
if(NOT GIT)
  message(FATAL_ERROR "git is not installed")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/source_clone.cmake)
source_commit(commit ${GIT} ${SOURCE} "the builds start from clones of one")
if(NOT commit)
  return()
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE} status --porcelain
  OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(changes)
  message(STATUS "The builds are of commit ${commit}, without the changes "
                 "not committed:\n${changes}")
endif()
string(REPLACE "," ";" MACHINES "${MACHINES}")
set(distribution_flags "-g -O2 -fstack-protector-strong -Wformat \
-Werror=format-security -fcf-protection -D_FORTIFY_SOURCE=2 -fPIE \
-ffile-prefix-map=${WORK}=.")
get_filename_component(compiler_name ${COMPILER} NAME)
if(compiler_name MATCHES "^g\\+\\+")
  string(APPEND distribution_flags " -flto=auto -ffat-lto-objects")
endif()
set(builds)
foreach(build "one/src;Release;022;"
    "another/deeper/copy/of/the/src;Debug;002;"
    "packaged/src;;027;${distribution_flags}")
  list(GET build 0 copy)
  list(GET build 1 type)
  list(GET build 2 mask)
  list(GET build 3 flags)
  set(tree ${WORK}/${copy})
  set(under_umask sh -c "umask ${mask} && exec \"$@\"" sh)
  clone_commit(${GIT} ${SOURCE} ${commit} ${tree} ${under_umask})
  execute_process(
    COMMAND ${under_umask} ${CMAKE_COMMAND} -E env CXXFLAGS=${flags}
            LDFLAGS=${flags}
            ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -DBUILD_TESTING=OFF
            -DCMAKE_BUILD_TYPE=${type} -DINSTALL_LAUNCHER_WERROR=ON
            -DCMAKE_CXX_COMPILER=${COMPILER}
            "-DINSTALL_LAUNCHER_MACHINES=${MACHINES}"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${under_umask} ${CMAKE_COMMAND} --build ${tree}/build
            --target install.run dist
    COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND builds ${tree}/build)
endforeach()

list(GET builds 0 first)
file(GLOB dist_files RELATIVE ${first} ${first}/dist/*)
set(files install.run ${dist_files})
foreach(machine IN LISTS MACHINES)
  if(NOT dist/install.run-${VERSION}-${machine}-linux IN_LIST dist_files)
    message(FATAL_ERROR "dist holds no release file for ${machine}: "
                        "${dist_files}")
  endif()
endforeach()
# A script run by cmake -P has no CMAKE_HOST_SYSTEM_PROCESSOR.
cmake_host_system_information(RESULT host_machine QUERY OS_PLATFORM)
if(aarch64 IN_LIST MACHINES AND NOT aarch64 STREQUAL host_machine)
  list(APPEND files aarch64/install.run)
endif()
set(differ)
foreach(file IN LISTS files)
  file(SHA256 ${first}/${file} one)
  set(sums ${one})
  set(shipped_mode 644)
  if(file MATCHES "^dist/(install.run|ql_setup)-")
    set(shipped_mode 755)
  endif()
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
    if(file MATCHES "^dist/")
      execute_process(COMMAND stat -c %a ${other_build}/${file}
        OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
      if(NOT mode STREQUAL shipped_mode)
        list(APPEND differ "${file} (mode ${mode} in ${other_build})")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sums)
  message(STATUS "${file}: ${sums}")
endforeach()
file(REMOVE_RECURSE ${WORK})
if(differ)
  message(FATAL_ERROR "the builds differ in: ${differ}")
endif()
