# The programs the suites run beside the launcher: the stand-ins, and the
# launcher and ql_setup built once more over the C library (sanitized, for
# memcheck, the differential lane's reference). Included by
# tests/CMakeLists.txt; its paths are relative to tests/.

# The stand-in setup program is static too, so that it runs inside an empty
# root and under the same system-call filters as the launcher.
add_executable(stand_in programs/stand_in.cpp)
target_link_options(stand_in PRIVATE -static)
# The stand-in for pkexec, set-user-id root in the setup program's tests.
add_executable(pkexec_stand_in programs/pkexec_stand_in.cpp)
target_link_options(pkexec_stand_in PRIVATE -static)

# The same sources over the C library, with AddressSanitizer and
# UndefinedBehaviorSanitizer, which need it: every call to the kernel is
# still the platform's own. Any report breaks the exact standard-error
# expectations of the suite.
set(SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_module_variants(sanitized COMPILE_OPTIONS ${SANITIZERS}
  -fno-omit-frame-pointer -g)
# The same sources over the C library, dynamically linked, for memcheck:
# valgrind replaces the allocator of a dynamic executable only, and sees
# heap overruns there alone. Built with the release's code generation.
set(HOSTED_COMPILE_OPTIONS ${LAUNCHER_COMPILE_OPTIONS})
list(REMOVE_ITEM HOSTED_COMPILE_OPTIONS -nostdinc -fno-pie
  ${STACK_GUARD_OPTION})
add_module_variants(dynamic COMPILE_OPTIONS ${HOSTED_COMPILE_OPTIONS})
# And with the build's own flags alone, for the modules tested in-process.
add_module_variants(unit)

# The launcher from those variants: sanitized, and for memcheck; and as
# negative controls, each with every allocation one byte short, which each
# memory check must report.
add_executable(install.run.sanitized EXCLUDE_FROM_ALL programs/sanitizer_options.cpp)
add_executable(install.run.sanitized.short-heap EXCLUDE_FROM_ALL
  programs/sanitizer_options.cpp programs/short_calloc.cpp)
add_executable(install.run.dynamic EXCLUDE_FROM_ALL)
add_executable(install.run.dynamic.short-heap EXCLUDE_FROM_ALL
  programs/short_calloc.cpp)
# Each with its program's catalogs, the tables the build writes from po/.
target_sources(install.run.sanitized PRIVATE ${LAUNCHER_CATALOGS})
target_sources(install.run.sanitized.short-heap PRIVATE ${LAUNCHER_CATALOGS})
target_sources(install.run.dynamic PRIVATE ${LAUNCHER_CATALOGS})
target_sources(install.run.dynamic.short-heap PRIVATE ${LAUNCHER_CATALOGS})
foreach(variant sanitized dynamic)
  target_link_libraries(install.run.${variant} PRIVATE hand_over_${variant})
  target_link_libraries(install.run.${variant}.short-heap PRIVATE
    hand_over_${variant})
  target_link_options(install.run.${variant}.short-heap PRIVATE
    -Wl,--wrap=calloc)
endforeach()
target_link_options(install.run.sanitized PRIVATE ${SANITIZERS})
target_link_options(install.run.sanitized.short-heap PRIVATE ${SANITIZERS})

# The differential lane's reference: a build of the same sources whose path
# and error-text functions are the C library's own. Static, as the launcher
# is, so that it runs inside an empty root too. The reference's own
# functions come first, so that the platform's objects that define them
# stay out of its link.
add_executable(install.run.reference EXCLUDE_FROM_ALL programs/reference_platform.cpp
  ${LAUNCHER_CATALOGS})
target_link_libraries(install.run.reference PRIVATE hand_over_dynamic)
target_compile_options(install.run.reference PRIVATE ${HOSTED_COMPILE_OPTIONS})
target_link_options(install.run.reference PRIVATE -static)

# ql_setup over the C library: with the sanitizers, and dynamic, for
# memcheck.
add_executable(ql_setup.sanitized EXCLUDE_FROM_ALL programs/sanitizer_options.cpp
  ${SETUP_CATALOGS})
target_link_libraries(ql_setup.sanitized PRIVATE setup_main_sanitized)
target_link_options(ql_setup.sanitized PRIVATE ${SANITIZERS})
add_executable(ql_setup.dynamic EXCLUDE_FROM_ALL ${SETUP_CATALOGS})
target_link_libraries(ql_setup.dynamic PRIVATE setup_main_dynamic)
