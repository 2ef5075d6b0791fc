# The test programs, GoogleTest suites each, and the support they share.
# Included by tests/CMakeLists.txt; its paths are relative to tests/.

# Starting programs as processes, scratch bundles and injected faults, for
# every test program. Its bundles hold the launcher as built and the
# stand-in; each test program depends on the further builds it runs, and
# only the release files' own checks on the release files.
add_library(harness STATIC support/harness.cpp)
target_include_directories(harness PUBLIC support)
add_dependencies(harness install.run stand_in)

# The process-level suite runs against the static launcher and the
# sanitized one.
add_executable(launcher_tests support/launcher_suite.cpp suites/hand_over_test.cpp
  suites/failed_hand_over_test.cpp suites/random_names_test.cpp)
target_link_libraries(launcher_tests PRIVATE harness GTest::gtest_main)
add_dependencies(launcher_tests install.run.calloc-fault install.run.sanitized
  install.run.dynamic)
gtest_discover_tests(launcher_tests TEST_PREFIX "static."
  DISCOVERY_MODE PRE_TEST)
gtest_discover_tests(launcher_tests TEST_PREFIX "sanitized."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "LAUNCHER=$<TARGET_FILE:install.run.sanitized>")

# The same suite against the AArch64 launcher, which the kernel starts
# through qemu-user, each test inside aarch64_lane (an emulator entry
# nothing outside the test sees, where the kernel allows); the stand-in
# stays native. gtest_discover_tests reads the emulator property when
# called, so only this lane runs through aarch64_lane.
if(AARCH64_LAUNCHER)
  add_dependencies(launcher_tests install.run-aarch64)
  find_program(QEMU_AARCH64 qemu-aarch64-static)
  if(NOT QEMU_AARCH64)
    set(QEMU_AARCH64 qemu-aarch64-static) # aarch64_lane says it is missing
  endif()
  add_executable(aarch64_lane programs/aarch64_lane.cpp)
  set_property(TARGET launcher_tests PROPERTY CROSSCOMPILING_EMULATOR
    $<TARGET_FILE:aarch64_lane> ${QEMU_AARCH64})
  gtest_discover_tests(launcher_tests TEST_PREFIX "aarch64."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES
      ENVIRONMENT "LAUNCHER=${AARCH64_LAUNCHER}"
      SKIP_RETURN_CODE 77
      # A skip in the suite's set-up shows only as this reason.
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]|the kernel cannot start")
  add_test(NAME aarch64.lane_entry_stays_inside
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/aarch64_lane_check.sh
            $<TARGET_FILE:aarch64_lane> ${QEMU_AARCH64} ${AARCH64_LAUNCHER})
  set_tests_properties(aarch64.lane_entry_stays_inside PROPERTIES
    SKIP_RETURN_CODE 77)
  # GoogleTest's listing of the lane needs no entry, no emulator and no
  # root: a build as another user lists the lane, whose tests then skip.
  add_test(NAME aarch64.lane_lists_without_an_entry
    COMMAND $<TARGET_FILE:aarch64_lane> /nonexistent/qemu-aarch64-static
            sh -c "echo \"listed with entry $AARCH64_LANE_ENTRY\""
            launcher_tests --gtest_list_tests)
  set_tests_properties(aarch64.lane_lists_without_an_entry PROPERTIES
    PASS_REGULAR_EXPRESSION "^listed with entry none\n$")
  # The failed hand-overs again on a real AArch64 kernel, where a setup
  # program for the other machine and a missing loader get the kernel's own
  # answers: Debian's arm64 kernel booted under qemu-system-aarch64 on an
  # initramfs of the cases' bundles. tests/scripts/kernel_lane_fetch.sh
  # fetches the kernel and busybox into KERNEL_LANE_DIR (.ci/run does); the
  # test never reaches the network.
  set(KERNEL_LANE_DIR ${PROJECT_BINARY_DIR}/kernel-lane CACHE PATH
    "Where the AArch64 kernel lane finds vmlinuz and busybox")
  add_executable(kernel_lane_tests suites/kernel_lane_test.cpp)
  target_link_libraries(kernel_lane_tests PRIVATE harness GTest::gtest_main)
  target_compile_definitions(kernel_lane_tests PRIVATE
    KERNEL_LANE_DIR="${KERNEL_LANE_DIR}"
    DYNAMIC_PROGRAM="${AARCH64_BUILD}/tests/dynamic_program")
  add_dependencies(kernel_lane_tests install.run-aarch64)
  gtest_discover_tests(kernel_lane_tests TEST_PREFIX "aarch64.kernel."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "LAUNCHER=${AARCH64_LAUNCHER}")
endif()

# The window a failed start shows on a desktop: stand-in dialog programs
# that record how they were started, then the real ones on an X server;
# the expected texts in each program's form come from the text forms. And
# a launcher built as the release is but with the tests' own catalog
# (support/catalogs/), a language that Latin-1 cannot write.
set(FIXTURE_CATALOGS ${CMAKE_CURRENT_BINARY_DIR}/fixture_catalogs.cpp)
add_custom_command(OUTPUT ${FIXTURE_CATALOGS}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${TRANSLATION_TEMPLATE}
    -DPO_DIR=${CMAKE_CURRENT_SOURCE_DIR}/support/catalogs
    "-DSOURCES=src/hint/,src/desktop/" -DOUTPUT=${FIXTURE_CATALOGS}
    -P ${PROJECT_SOURCE_DIR}/cmake/catalogs.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/catalogs.cmake
    ${PROJECT_SOURCE_DIR}/cmake/po_files.cmake ${TRANSLATION_TEMPLATE}
    ${CMAKE_CURRENT_SOURCE_DIR}/support/catalogs/LINGUAS
    ${CMAKE_CURRENT_SOURCE_DIR}/support/catalogs/ru.po
  COMMENT "Writing the tests' catalogs" VERBATIM)
set(fixture_objects ${LAUNCHER_MODULE_OBJECTS})
list(REMOVE_ITEM fixture_objects launcher_catalog_objects)
add_executable(install.run.fixture-catalogs EXCLUDE_FROM_ALL
  ${FIXTURE_CATALOGS})
target_link_libraries(install.run.fixture-catalogs PRIVATE
  platform_start_objects hand_over_objects ${fixture_objects})
target_compile_options(install.run.fixture-catalogs PRIVATE
  ${LAUNCHER_COMPILE_OPTIONS})
target_link_options(install.run.fixture-catalogs PRIVATE
  ${LAUNCHER_LINK_OPTIONS})
set_target_properties(install.run.fixture-catalogs PROPERTIES
  INTERPROCEDURAL_OPTIMIZATION OFF POSITION_INDEPENDENT_CODE OFF)
add_executable(window_tests suites/window_test.cpp)
target_link_libraries(window_tests PRIVATE dialog_unit harness
  GTest::gtest_main)
add_dependencies(window_tests install.run.fixture-catalogs)
target_compile_definitions(window_tests PRIVATE
  SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  FIXTURE_LAUNCHER="$<TARGET_FILE:install.run.fixture-catalogs>")
gtest_discover_tests(window_tests TEST_PREFIX "window." DISCOVERY_MODE PRE_TEST)

# The model setup program of demo/, started through the launcher.
add_executable(model_tests suites/model_test.cpp)
target_link_libraries(model_tests PRIVATE harness GTest::gtest_main)
target_compile_definitions(model_tests PRIVATE
  DEMO_DIR="${PROJECT_SOURCE_DIR}/demo"
  DOCS_DIR="${PROJECT_SOURCE_DIR}/docs")
gtest_discover_tests(model_tests TEST_PREFIX "model." DISCOVERY_MODE PRE_TEST)

# The look called in-process, where a test can put a FIFO or a terminal in
# its way.
add_executable(hint_tests suites/hint_test.cpp)
target_link_libraries(hint_tests PRIVATE hint_unit harness GTest::gtest_main)
gtest_discover_tests(hint_tests TEST_PREFIX "hint." DISCOVERY_MODE PRE_TEST)

# The choice of language and the look-up in a catalog, in-process, with a
# catalog of the test's own.
add_executable(language_tests suites/language_test.cpp)
target_link_libraries(language_tests PRIVATE language_unit GTest::gtest_main)
gtest_discover_tests(language_tests TEST_PREFIX "language."
  DISCOVERY_MODE PRE_TEST)

# The dialog programs' text forms in-process, against fixed strings.
add_executable(text_form_tests suites/text_form_test.cpp)
target_link_libraries(text_form_tests PRIVATE dialog_unit GTest::gtest_main)
gtest_discover_tests(text_form_tests TEST_PREFIX "window."
  DISCOVERY_MODE PRE_TEST)

# The platform's checked copies, built optimised whatever the build type.
add_executable(checked_copies_tests suites/checked_copies_test.cpp)
set_source_files_properties(suites/checked_copies_test.cpp PROPERTIES
  COMPILE_OPTIONS -O2)
target_link_libraries(checked_copies_tests PRIVATE platform_unit
  GTest::gtest_main)
gtest_discover_tests(checked_copies_tests TEST_PREFIX "platform."
  DISCOVERY_MODE PRE_TEST)

# The digest module in-process over the C library, with every engine this
# processor has, also under the sanitizers; and its driver, for each
# machine, against sha256sum.
foreach(variant unit sanitized)
  set(tests digest_tests)
  if(variant STREQUAL sanitized)
    set(tests digest_sanitized_tests)
  endif()
  add_executable(${tests} suites/sha256_test.cpp)
  target_link_libraries(${tests} PRIVATE digest_${variant} GTest::gtest_main)
endforeach()
target_compile_options(digest_sanitized_tests PRIVATE ${SANITIZERS}
  -fno-omit-frame-pointer -g)
target_link_options(digest_sanitized_tests PRIVATE ${SANITIZERS})
gtest_discover_tests(digest_tests TEST_PREFIX "digest." DISCOVERY_MODE PRE_TEST)
gtest_discover_tests(digest_sanitized_tests TEST_PREFIX "digest.sanitized."
  DISCOVERY_MODE PRE_TEST)
add_executable(digest_driver_tests suites/sha256_driver_test.cpp)
target_link_libraries(digest_driver_tests PRIVATE harness GTest::gtest_main)
add_dependencies(digest_driver_tests sha256_driver)
target_compile_definitions(digest_driver_tests PRIVATE
  SHA256_DRIVER="$<TARGET_FILE:sha256_driver>")
if(AARCH64_LAUNCHER)
  add_dependencies(digest_driver_tests install.run-aarch64)
  target_compile_definitions(digest_driver_tests PRIVATE
    AARCH64_SHA256_DRIVER="${AARCH64_BUILD}/tests/sha256_driver")
endif()
gtest_discover_tests(digest_driver_tests TEST_PREFIX "digest."
  DISCOVERY_MODE PRE_TEST)

# Checks of the executables as shipped: the launcher and its stripped
# release file.
add_executable(platform_tests suites/platform_test.cpp)
target_link_libraries(platform_tests PRIVATE harness GTest::gtest_main)
add_dependencies(platform_tests install.run.release ql_setup.release
  install.run.dynamic install.run.dynamic.short-heap
  install.run.sanitized.short-heap)
if(AARCH64_LAUNCHER)
  add_dependencies(platform_tests install.run-aarch64)
endif()
# Some of the C library's checked calls show only in a g++ build.
target_compile_definitions(platform_tests PRIVATE
  RELEASE_LAUNCHER="${RELEASE_LAUNCHER_FILE}"
  RELEASE_SETUP="${RELEASE_SETUP_FILE}"
  $<$<BOOL:${AARCH64_LAUNCHER}>:AARCH64_LAUNCHER="${AARCH64_LAUNCHER}">
  $<$<BOOL:${AARCH64_LAUNCHER}>:AARCH64_RELEASE_LAUNCHER="${AARCH64_RELEASE_LAUNCHER}">
  $<$<BOOL:${AARCH64_LAUNCHER}>:AARCH64_RELEASE_SETUP="${AARCH64_RELEASE_SETUP}">
  BUILT_BY_GCC=$<CXX_COMPILER_ID:GNU>)
gtest_discover_tests(platform_tests TEST_PREFIX "platform."
  DISCOVERY_MODE PRE_TEST)

# The media made from bundles by tools/install-launcher-media, which takes
# a release file only (the bundles hold it): its checks of a bundle, the
# media it writes, its usage and output, and autorun.sh on them, what it
# says of each cause a disc cannot start too.
add_executable(media_tests suites/media_checks_test.cpp suites/media_writing_test.cpp
  suites/media_usage_test.cpp suites/autorun_media_test.cpp suites/autorun_test.cpp)
target_link_libraries(media_tests PRIVATE harness GTest::gtest_main)
add_dependencies(media_tests install.run.release ql_setup.release
  install.run.calloc-fault install.run.dynamic)
if(AARCH64_LAUNCHER)
  add_dependencies(media_tests install.run-aarch64)
endif()
target_compile_definitions(media_tests PRIVATE
  MEDIA_TOOL="${MEDIA_TOOL}"
  RELEASE_SETUP="${RELEASE_SETUP_FILE}"
  VERSION="${PROJECT_VERSION}"
  DEMO_DIR="${PROJECT_SOURCE_DIR}/demo"
  $<$<BOOL:${AARCH64_LAUNCHER}>:AARCH64_RELEASE_LAUNCHER="${AARCH64_RELEASE_LAUNCHER}">)
gtest_discover_tests(media_tests TEST_PREFIX "media." DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "LAUNCHER=${RELEASE_LAUNCHER_FILE}")

# The mutation lane: each of a list of one-line faults in the launcher's
# source, built statically with the launcher's own compiler and flags, must
# fail the process suite.
string(JOIN " " MUTANT_FLAGS -std=c++17 ${LAUNCHER_COMPILE_OPTIONS}
  ${LAUNCHER_LINK_OPTIONS})
module_sources(MUTANT_SOURCES hand_over report platform hint desktop dialog
  entry language platform_start)
string(JOIN " " MUTANT_SOURCES ${MUTANT_SOURCES} ${LAUNCHER_CATALOGS})
add_executable(mutation_tests suites/mutation_test.cpp)
target_link_libraries(mutation_tests PRIVATE harness GTest::gtest_main)
add_dependencies(mutation_tests launcher_tests window_tests)
target_compile_definitions(mutation_tests PRIVATE
  SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  MUTANT_SOURCES="${MUTANT_SOURCES}"
  MUTANT_COMPILER="${CMAKE_CXX_COMPILER}"
  MUTANT_FLAGS="${MUTANT_FLAGS}"
  PROCESS_SUITE="$<TARGET_FILE:launcher_tests>"
  WINDOW_SUITE="$<TARGET_FILE:window_tests>")
gtest_discover_tests(mutation_tests TEST_PREFIX "mutation."
  DISCOVERY_MODE PRE_TEST)

# The desktop entry of a bundle, read as hostile input, its setup keys
# checked and the menu entry written from it, in-process over the C
# library, with the entries written put to desktop-file-validate.
add_executable(entry_tests suites/entry_test.cpp)
target_link_libraries(entry_tests PRIVATE entry_unit harness
  GTest::gtest_main)
gtest_discover_tests(entry_tests TEST_PREFIX "entry." DISCOVERY_MODE PRE_TEST)

# The differential lane: the launcher against the reference build
# (programs/), run for run; and the platform's error texts against the C
# library's, number by number.
add_executable(differential_tests suites/differential_test.cpp)
target_link_libraries(differential_tests PRIVATE harness GTest::gtest_main)
add_dependencies(differential_tests install.run.reference)
gtest_discover_tests(differential_tests TEST_PREFIX "differential."
  DISCOVERY_MODE PRE_TEST)
add_executable(error_text_tests suites/error_text_test.cpp)
target_link_libraries(error_text_tests PRIVATE platform_unit
  GTest::gtest_main)
gtest_discover_tests(error_text_tests TEST_PREFIX "differential."
  DISCOVERY_MODE PRE_TEST)
# The platform's other functions named after the C library's against its
# own, a table each.
add_executable(c_functions_tests suites/c_functions_test.cpp)
target_link_libraries(c_functions_tests PRIVATE platform_unit harness
  GTest::gtest_main)
gtest_discover_tests(c_functions_tests TEST_PREFIX "differential."
  DISCOVERY_MODE PRE_TEST)
# The setup program as a process, as the launcher starts it, on scratch
# bundles and homes: the install and the removal, a damaged disc, a read
# error, a medium taken out, a full disk, a signal and a Cancel while it
# copies, and its questions in real windows. Run against the static build,
# and against a build of the same sources over the C library with the
# sanitizers; its main paths under memcheck, in a dynamic build whose
# allocator memcheck replaces.
add_executable(setup_tests suites/setup_test.cpp)
target_link_libraries(setup_tests PRIVATE harness GTest::gtest_main)
add_dependencies(setup_tests ql_setup ql_setup.sanitized)
gtest_discover_tests(setup_tests TEST_PREFIX "setup." DISCOVERY_MODE PRE_TEST)
gtest_discover_tests(setup_tests TEST_PREFIX "setup.sanitized."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QL_SETUP=$<TARGET_FILE:ql_setup.sanitized>")
# The install and the removal for everyone, through a stand-in for pkexec.
add_executable(setup_everyone_tests suites/setup_everyone_test.cpp)
target_link_libraries(setup_everyone_tests PRIVATE harness GTest::gtest_main)
add_dependencies(setup_everyone_tests ql_setup ql_setup.sanitized
  pkexec_stand_in)
gtest_discover_tests(setup_everyone_tests TEST_PREFIX "setup."
  DISCOVERY_MODE PRE_TEST)
gtest_discover_tests(setup_everyone_tests TEST_PREFIX "setup.sanitized."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QL_SETUP=$<TARGET_FILE:ql_setup.sanitized>")
# The same through the system's pkexec and polkitd, on a bus of its own.
add_executable(setup_polkit_tests suites/setup_polkit_test.cpp)
target_link_libraries(setup_polkit_tests PRIVATE harness GTest::gtest_main)
add_dependencies(setup_polkit_tests ql_setup)
gtest_discover_tests(setup_polkit_tests TEST_PREFIX "setup."
  DISCOVERY_MODE PRE_TEST)
add_executable(setup_memcheck_tests suites/setup_memcheck_test.cpp)
target_link_libraries(setup_memcheck_tests PRIVATE harness GTest::gtest_main)
add_dependencies(setup_memcheck_tests ql_setup.dynamic)
gtest_discover_tests(setup_memcheck_tests TEST_PREFIX "setup.memcheck."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QL_SETUP=$<TARGET_FILE:ql_setup.dynamic>")
# And against the AArch64 build, which the kernel starts through qemu-user
# inside aarch64_lane, as the launcher's suite; the programs it starts
# (zenity, the caches' tools) are the machine's own.
if(AARCH64_LAUNCHER)
  add_dependencies(setup_tests install.run-aarch64 aarch64_lane)
  set_property(TARGET setup_tests PROPERTY CROSSCOMPILING_EMULATOR
    $<TARGET_FILE:aarch64_lane> ${QEMU_AARCH64})
  gtest_discover_tests(setup_tests TEST_PREFIX "setup.aarch64."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES
      ENVIRONMENT "QL_SETUP=${AARCH64_SETUP}"
      SKIP_RETURN_CODE 77
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]|the kernel cannot start")
endif()
