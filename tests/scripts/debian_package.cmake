# Usage: cmake -DSOURCE=<tree> -DVERSION=<version> -DWORK=<dir>
#              -P debian_package.cmake
#
# Packages the launcher for Debian as a buildd does: the source's commit
# as an unpacked source package holds it (no .git), with the minimal
# packaging of tests/debian as its debian/, built with dh's defaults
# (debhelper 13, its cmake build, the tests on, the distribution's flags
# with every hardening feature, compression and strip on) into a source
# and a binary package, which lintian --pedantic must pass with no tag at
# all; the tags that the launcher's design gives a package are overridden
# there, each with its reason. The package's launchers and the kit's
# ql_setup must be the release files byte for byte after dh's strip; every
# relative link of the packaged README and pages must hold after dh's
# compression, and the model setup program stay a program; and a
# packager's project with no language must find the kit in the unpacked
# package and build its media with it. Skipped where the source is no git
# checkout; where a Debian tool is missing, skipped, or failed in CI.
#
# The suite runs inside the package build but for the parts that build and
# read the sources with flags of their own, which the distribution's do
# not reach and which alone take most of the suite's time: the mutants,
# the fuzzers and clang-tidy, and the run of the tests that care who runs
# them again as another user, mutants and fuzzers among them; and the
# AArch64 kernel lane, whose kernel and busybox the package's own build
# tree has not fetched (a buildd, which has no network, skips it and says
# why). A buildd runs it whole.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
foreach(tool git dpkg-buildpackage dh lintian dpkg-deb sha256sum gzip)
  find_program(${tool}_program ${tool} NO_CACHE)
  if(NOT ${tool}_program)
    if("$ENV{CI}" STREQUAL "")
      message("skipped: ${tool} is not installed (Debian: git, dpkg-dev, "
              "debhelper, lintian)")
      return()
    endif()
    message(FATAL_ERROR "${tool} is not installed")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/source_clone.cmake)
source_commit(commit ${git_program} ${SOURCE}
  "the package is built from a clone of one")
if(NOT commit)
  return()
endif()

set(tree ${WORK}/install-launcher)
clone_commit(${git_program} ${SOURCE} ${commit} ${tree})
file(REMOVE_RECURSE ${tree}/.git)
file(COPY ${tree}/tests/debian/ DESTINATION ${tree}/debian)
configure_file(${tree}/debian/changelog.in ${tree}/debian/changelog @ONLY)
file(REMOVE ${tree}/debian/changelog.in)
# The suite inside the package build, but for the parts named above.
file(APPEND ${tree}/debian/rules "
override_dh_auto_test:
	dh_auto_test -- \"ARGS+=-E '^(mutation|fuzz|buildd|aarch64[.]kernel)[.]|clang_tidy'\"
")
# The build machine's name as uname gives it: a script run by cmake -P
# has no CMAKE_HOST_SYSTEM_PROCESSOR.
cmake_host_system_information(RESULT host_machine QUERY OS_PLATFORM)
# Branch protection is the hardening dpkg-buildflags adds from 1.22 on.
if(host_machine STREQUAL x86_64)
  set(branch_protection -fcf-protection)
else()
  set(branch_protection -mbranch-protection=standard)
endif()
# Its jobs share the machine with the suite that runs this check.
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
if(jobs GREATER 4)
  set(jobs 4)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_OPTIONS=parallel=${jobs}"
          DEB_BUILD_MAINT_OPTIONS=hardening=+all
          DEB_CXXFLAGS_APPEND=${branch_protection}
          ${dpkg-buildpackage_program} --no-sign
  WORKING_DIRECTORY ${tree}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the package did not build:\n${out}${err}")
endif()
file(GLOB changes ${WORK}/install-launcher_${VERSION}_*.changes)
file(GLOB package ${WORK}/install-launcher_${VERSION}_*.deb)
if(NOT changes OR NOT package)
  message(FATAL_ERROR "dpkg-buildpackage made no package: ${out}")
endif()

# Every tag lintian shows, of any level, is a fault.
execute_process(
  COMMAND ${lintian_program} --pedantic --display-info --display-experimental
          ${changes}
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "(^|\n)[A-Z]: [^\n]*" tags "${out}${err}")
if(tags)
  list(TRANSFORM tags REPLACE "^\n" "")
  list(JOIN tags "\n  " tags)
  message(FATAL_ERROR "lintian tags the package:\n  ${tags}")
endif()

set(unpacked ${WORK}/unpacked)
execute_process(COMMAND ${dpkg-deb_program} -x ${package} ${unpacked}
  COMMAND_ERROR_IS_FATAL ANY)
# dh's strip leaves each release file as it is.
file(GLOB build ${tree}/obj-*)
set(machines ${host_machine})
if(host_machine STREQUAL x86_64)
  list(APPEND machines aarch64)
endif()
foreach(machine IN LISTS machines)
  # The build machine's release files lie in dist, the cross-built ones in
  # the AArch64 build's.
  set(dist ${build}/dist)
  if(NOT machine STREQUAL host_machine)
    set(dist ${build}/aarch64/dist)
  endif()
  foreach(program install.run ql_setup)
    set(release ${dist}/${program}-${VERSION}-${machine}-linux)
    set(packaged
        ${unpacked}/usr/libexec/install-launcher/${machine}-linux/${program})
    if(NOT EXISTS ${release} OR NOT EXISTS ${packaged})
      message(FATAL_ERROR "the package or its build holds no ${machine} "
                          "${program}: ${release}")
    endif()
    file(SHA256 ${release} release_sum)
    file(SHA256 ${packaged} packaged_sum)
    if(NOT release_sum STREQUAL packaged_sum)
      message(FATAL_ERROR "the packaged ${machine} ${program} is not the "
                          "release file ${release}")
    endif()
  endforeach()
endforeach()

# dh_compress compressed the larger documents; every link of theirs still
# leads to a file the package holds, and the model setup program, an
# example, is left to be run.
include(${CMAKE_CURRENT_LIST_DIR}/installed_links.cmake)
broken_installed_links(broken ${unpacked}/usr)
set(model ${unpacked}/usr/share/doc/install-launcher/examples/ql_setup)
execute_process(COMMAND test -x ${model} RESULT_VARIABLE not_executable)
if(broken OR not_executable OR
   NOT EXISTS ${unpacked}/usr/share/doc/install-launcher/README.md.gz)
  list(JOIN broken "\n  " broken)
  message(FATAL_ERROR "after dh_compress, links of the packaged documents "
    "lead nowhere:\n  ${broken}\nor the model ${model} is no program, or "
    "the README was not compressed")
endif()

# A packager's project finds the kit in the package, its documentation
# compressed, and builds its media.
file(COPY ${tree}/tests/packager-project/ DESTINATION ${WORK}/project)
file(MAKE_DIRECTORY ${WORK}/project/payload)
file(WRITE ${WORK}/project/payload/frob "#!/bin/sh\n")
file(CHMOD ${WORK}/project/payload/frob PERMISSIONS OWNER_READ OWNER_WRITE
  OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/project-build
          -DCMAKE_PREFIX_PATH=${unpacked}/usr
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packager's project did not find the packaged "
                      "kit:\n${out}${err}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1700000000
          ${CMAKE_COMMAND} --build ${WORK}/project-build
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packager's build with the packaged kit failed:\n"
                      "${out}${err}")
endif()
set(media ${WORK}/project-build/media)
execute_process(
  COMMAND ${sha256sum_program} -c --strict frob-1.0-x86_64.SHA256SUMS
  WORKING_DIRECTORY ${media} OUTPUT_VARIABLE out ERROR_VARIABLE err
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "frob-1.0-x86_64.iso: OK"
   OR NOT out MATCHES "frob-1.0-x86_64.tar.gz: OK")
  message(FATAL_ERROR "the media made with the packaged kit:\n${out}${err}")
endif()
foreach(file install.run .Setup/ql_setup)
  get_filename_component(program ${file} NAME)
  file(SHA256 ${WORK}/project-build/frob-1.0/${file} bundled)
  file(SHA256 ${unpacked}/usr/libexec/install-launcher/x86_64-linux/${program}
       packaged)
  if(NOT bundled STREQUAL packaged)
    message(FATAL_ERROR "the bundle's ${program} is not the packaged one")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
