# The tests that are scripts: of the build, the release files, the kit,
# the documents and the sources (the analysers, the fuzzer). Included by
# tests/CMakeLists.txt; the scripts lie beside this file.

# The look fuzzed in-process with libFuzzer and the sanitizers for a bounded
# time, after its seeds; and an off-by-one planted in the look's
# program-header bound found within a fixed number of inputs (found after
# 800 to 93,000 inputs in 16 runs here, and twice not within 100,000: the
# count differs from run to run, so 1,000,000 leave the margin), which
# load cannot break as it could break a time budget.
find_program(FUZZ_CXX clang++)
if(NOT FUZZ_CXX)
  set(FUZZ_CXX clang++)
endif()
add_test(NAME fuzz.look
  COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run.sh ${FUZZ_CXX} ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/module-sources ${PROJECT_BINARY_DIR}/fuzz-look 30)
add_test(NAME fuzz.finds_a_planted_fault
  COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run.sh ${FUZZ_CXX} ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/module-sources ${PROJECT_BINARY_DIR}/fuzz-planted --planted-fault 1000000)
set_tests_properties(fuzz.look fuzz.finds_a_planted_fault PROPERTIES
  SKIP_RETURN_CODE 77)

# The media tool's manual page, as groff reads it with every warning on.
add_tool_test(lint.man_page groff groff -ww -man -Tutf8 -z
  ${PROJECT_SOURCE_DIR}/tools/install-launcher-media.1)
set_tests_properties(lint.man_page PROPERTIES
  FAIL_REGULAR_EXPRESSION "warning|error")

# The demo bundle's hand-over, and its desktop entry checked by the
# validator desktop environments use.
add_test(NAME demo.hand_over
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/demo_hand_over.cmake)
add_tool_test(demo.desktop_entry_valid desktop-file-validate desktop-file-utils
  ${PROJECT_SOURCE_DIR}/demo/Ostrel_Quenlow_Setup.desktop)

# The release files check against their own SHA256SUMS, and the install
# rule puts the launcher and its documents where packagers look. These
# tests read dist, which the default build then makes too.
add_custom_target(release_file_tests ALL)
add_dependencies(release_file_tests dist)
add_tool_test(release.checksums sha256sum coreutils -c --strict ${DIST_DIR}/SHA256SUMS)
set_tests_properties(release.checksums PROPERTIES WORKING_DIRECTORY ${DIST_DIR})
add_test(NAME release.install_layout
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
          -DWORK=${PROJECT_BINARY_DIR}/install-check
          -DRELEASE=${RELEASE_LAUNCHER_FILE}
          -DRELEASE_SETUP=${RELEASE_SETUP_FILE}
          -DAARCH64_RELEASE=${AARCH64_RELEASE_LAUNCHER}
          -DAARCH64_RELEASE_SETUP=${AARCH64_RELEASE_SETUP}
          -P ${CMAKE_CURRENT_LIST_DIR}/install_layout.cmake)
# Only the release files, the launcher's and ql_setup's, carry the version
# note.
set(release_note_files ${CMAKE_SYSTEM_PROCESSOR}=${RELEASE_LAUNCHER_FILE}
  ${CMAKE_SYSTEM_PROCESSOR}=${RELEASE_SETUP_FILE})
set(other_builds $<TARGET_FILE:install.run> $<TARGET_FILE:ql_setup>
  $<TARGET_FILE:install.run.calloc-fault> $<TARGET_FILE:install.run.sanitized>
  $<TARGET_FILE:install.run.dynamic> $<TARGET_FILE:install.run.reference>)
if(AARCH64_LAUNCHER)
  list(APPEND release_note_files aarch64=${AARCH64_RELEASE_LAUNCHER}
    aarch64=${AARCH64_RELEASE_SETUP})
  list(APPEND other_builds ${AARCH64_LAUNCHER} ${AARCH64_SETUP}
    ${AARCH64_BUILD}/tests/install.run.calloc-fault)
endif()
list(JOIN release_note_files "," release_note_files)
list(JOIN other_builds "," other_builds)
add_test(NAME release.note_only_in_release_files
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION}
          -DRELEASES=${release_note_files} -DOTHERS=${other_builds}
          -P ${CMAKE_CURRENT_LIST_DIR}/release_note.cmake)
# Every command block of the README, run as a packager runs it.
add_test(NAME readme.commands
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/readme_commands.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/readme-commands)
# Each release file, the launcher's and ql_setup's, is linked from the
# project's own objects alone.
set(RELEASE_MAPS ${PROJECT_BINARY_DIR}/install.run.release.map
  ${PROJECT_BINARY_DIR}/ql_setup.release.map)
if(AARCH64_LAUNCHER)
  list(APPEND RELEASE_MAPS ${AARCH64_BUILD}/install.run.release.map
    ${AARCH64_BUILD}/ql_setup.release.map)
endif()
add_test(NAME release.links_its_own_objects_only
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/own_objects_only.sh ${RELEASE_MAPS})
# clang builds the AArch64 release file too, with the cross binutils; and
# a build names exactly the machines it ships.
if(AARCH64_LAUNCHER)
  add_test(NAME build.ships_exactly_the_machines_named
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DVERSION=${PROJECT_VERSION}
            -DWORK=${PROJECT_BINARY_DIR}/machines-named
            -P ${CMAKE_CURRENT_LIST_DIR}/machines_named.cmake)
  # The cross build follows the outer build's generator and compiler
  # launcher, and a build with Ninja needs no make.
  add_tool_test(build.cross_build_as_the_outer_one ninja ninja-build
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
    -DWORK=${PROJECT_BINARY_DIR}/cross-build
    -P ${CMAKE_CURRENT_LIST_DIR}/cross_build.cmake)
  # Packaged for Debian with both machines' launchers, lintian-clean, the
  # package's kit serves a packager's project.
  add_test(NAME kit.debian_package
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DVERSION=${PROJECT_VERSION}
            -DWORK=${PROJECT_BINARY_DIR}/debian-package
            -P ${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
  set_tests_properties(kit.debian_package PROPERTIES
    SKIP_REGULAR_EXPRESSION "^skipped: ")
  add_test(NAME build.aarch64_with_clang
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DWORK=${PROJECT_BINARY_DIR}/aarch64-clang
            -P ${CMAKE_CURRENT_LIST_DIR}/aarch64_with_clang.cmake)
endif()
# With a signing key, dist signs SHA256SUMS; a throwaway key checks it.
add_test(NAME release.signed
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/signed_release.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/signed-release)
set_tests_properties(release.signed PROPERTIES SKIP_RETURN_CODE 77)
# A packager's project builds its media from the installed kit alone, and
# from this source tree through add_subdirectory().
foreach(mode installed subdirectory)
  add_test(NAME kit.packager_project_${mode}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DVERSION=${PROJECT_VERSION} -DMODE=${mode}
            -DWORK=${PROJECT_BINARY_DIR}/packager-${mode}
            -P ${CMAKE_CURRENT_LIST_DIR}/packager_project.cmake)
endforeach()
# A machine the launcher is not made for stops configuring at once.
add_test(NAME build.refuses_an_unsupported_machine
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}
          -B ${PROJECT_BINARY_DIR}/unsupported-machine
          -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=riscv64)
set_tests_properties(build.refuses_an_unsupported_machine PROPERTIES
  PASS_REGULAR_EXPRESSION "this build is for[ \n]+Linux[ \n]+on[ \n]+riscv64")
# Nor does a machine's release file that only a build on it can make.
add_test(NAME build.refuses_a_machine_it_cannot_make
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}
          -B ${PROJECT_BINARY_DIR}/machine-it-cannot-make
          -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64
          -DINSTALL_LAUNCHER_MACHINES=x86_64)
set_tests_properties(build.refuses_a_machine_it_cannot_make PROPERTIES
  PASS_REGULAR_EXPRESSION
  "names x86_64, which a[ \n]+build[ \n]+for[ \n]+aarch64[ \n]+cannot[ \n]+make: only[ \n]+aarch64[ \n]+is[ \n]+cross-built")
# Without GoogleTest the launcher and the demo still configure and build.
add_test(NAME release.builds_without_gtest
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DWORK=${PROJECT_BINARY_DIR}/without-gtest
          -P ${CMAKE_CURRENT_LIST_DIR}/without_gtest.cmake)

# The translators' template made afresh from the sources, and every
# catalog complete and msgfmt --check clean.
add_test(NAME lint.catalogs
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/catalogs_check.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/catalogs-check)
set_tests_properties(lint.catalogs PROPERTIES SKIP_RETURN_CODE 77)

# The launcher source as both compilers and both analysers see it.
module_sources(LINTED_SOURCES hand_over report platform hint desktop dialog
  language platform_start setup_main setup digest)
module_sources(HOSTED_SOURCES platform_hosted)
add_tool_test(lint.clang_tidy clang-tidy clang-tidy --quiet -p ${PROJECT_BINARY_DIR}
  ${LINTED_SOURCES} ${HOSTED_SOURCES})
add_tool_test(lint.cppcheck cppcheck cppcheck --quiet --error-exitcode=1
  --enable=warning,style,performance,portability --std=c++17
  --inline-suppr ${LINTED_SOURCES})
file(GLOB_RECURSE FORMATTED_SOURCES CONFIGURE_DEPENDS
  ${LAUNCHER_SOURCE_DIR}/*.cpp
  ${LAUNCHER_SOURCE_DIR}/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
  ${PROJECT_SOURCE_DIR}/fuzz/*.cpp ${PROJECT_SOURCE_DIR}/fuzz/*.h
  ${PROJECT_SOURCE_DIR}/bench/*.cpp)
add_tool_test(lint.clang_format clang-format clang-format --dry-run --Werror
  ${FORMATTED_SOURCES})
# Every shell file of the tree, and the autorun.sh the media tool writes.
add_test(NAME lint.shellcheck
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/shell_lint.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/shell-lint ${MEDIA_TOOL})
set_tests_properties(lint.shellcheck PROPERTIES SKIP_RETURN_CODE 77)
# It reads the project's own files alone, in a checkout and unpacked.
add_test(NAME lint.shellcheck_own_files
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/shell_lint_scope.sh
          ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/shell-lint-scope)
set_tests_properties(lint.shellcheck_own_files PROPERTIES SKIP_RETURN_CODE 77)

# The tests that care who runs them, run again as a user that is not root,
# as most buildds build, in a copy of this build tree: those that check
# the user, the window and the setup program's desktop, the mutants and the
# fuzzers' planted faults. The launcher's sanitized and AArch64 lanes are
# the static lane's tests again.
set(AS_ANOTHER_USER_TESTS "^(static|window|model|media|setup|differential|mutation)[.]|^fuzz[.](finds_a_planted_fault|entry_finds_a_planted_fault)$")
add_test(NAME buildd.as_another_user
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/as_another_user.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR} ${CMAKE_CTEST_COMMAND} ${AS_ANOTHER_USER_TESTS})
set_tests_properties(buildd.as_another_user PROPERTIES SKIP_RETURN_CODE 77)

# The desktop entry fuzzed for a fixed number of inputs after its seeds,
# and a read one byte past the buffer, planted in the line's bound, found
# within a fixed number (at the 29th input here, so 10,000 leave a wide
# margin); and its sources as both analysers see them.
add_test(NAME fuzz.entry
  COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run_target.sh ${FUZZ_CXX}
          ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/module-sources
          ${PROJECT_BINARY_DIR}/fuzz-entry entry 1000000)
add_test(NAME fuzz.entry_finds_a_planted_fault
  COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run_target.sh ${FUZZ_CXX}
          ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/module-sources
          ${PROJECT_BINARY_DIR}/fuzz-entry-planted entry
          --planted-fault 10000)
# The disc's list of files, which the setup program reads from the medium,
# fuzzed the same way.
add_test(NAME fuzz.manifest
  COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run_target.sh ${FUZZ_CXX}
          ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/module-sources
          ${PROJECT_BINARY_DIR}/fuzz-manifest manifest
          500000)
set_tests_properties(fuzz.entry fuzz.entry_finds_a_planted_fault fuzz.manifest
  PROPERTIES SKIP_RETURN_CODE 77)
module_sources(ENTRY_SOURCES entry)
add_tool_test(lint.entry_clang_tidy clang-tidy clang-tidy --quiet
  -p ${PROJECT_BINARY_DIR} ${ENTRY_SOURCES})
add_tool_test(lint.entry_cppcheck cppcheck cppcheck --quiet --error-exitcode=1
  --enable=warning,style,performance,portability --std=c++17
  --inline-suppr ${ENTRY_SOURCES})

# Clean builds with both compilers, warnings as errors, each from
# different directories as Release, Debug and a distribution's build, to the
# same bytes.
list(JOIN KIT_MACHINES "," machines)
foreach(compiler g++ clang++)
  add_test(NAME build.reproducible.${compiler}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DCOMPILER=${compiler} -DVERSION=${PROJECT_VERSION}
            -DMACHINES=${machines}
            -DWORK=${PROJECT_BINARY_DIR}/clean-builds-${compiler}
            -P ${CMAKE_CURRENT_LIST_DIR}/clean_builds.cmake)
  set_tests_properties(build.reproducible.${compiler} PROPERTIES
    SKIP_REGULAR_EXPRESSION "is no git checkout")
endforeach()

# The README's clang++ build, tests and all, and a quick part of the suite
# run in it.
add_tool_test(build.tests_with_clang clang++ clang
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DWORK=${PROJECT_BINARY_DIR}/tests-with-clang
          -DGENERATOR=${CMAKE_GENERATOR} -DMACHINES=${machines}
          -P ${CMAKE_CURRENT_LIST_DIR}/clang_suite.cmake)
