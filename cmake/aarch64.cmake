# The launcher for 64-bit ARM, cross-built from x86-64 in a build tree of
# its own with Debian's cross compiler, where INSTALL_LAUNCHER_MACHINES
# names aarch64. Sets AARCH64_LAUNCHER (the build with symbols, for the
# tests), AARCH64_RELEASE_LAUNCHER (its release file) and
# AARCH64_DIST_LAUNCHER (that file's name), AARCH64_SETUP and
# AARCH64_RELEASE_SETUP (the setup program's two builds), with its part of NOTICE and its
# relinking kit; install.run-aarch64 builds them. Elsewhere the AArch64 lane is left out, and says why.
set(AARCH64_LAUNCHER)
set(AARCH64_RELEASE_LAUNCHER)
set(AARCH64_SETUP)
set(AARCH64_RELEASE_SETUP)
if(NOT "aarch64" IN_LIST INSTALL_LAUNCHER_MACHINES)
  set_property(GLOBAL APPEND PROPERTY LEFT_OUT_LANES
    "the AArch64 lane (INSTALL_LAUNCHER_MACHINES does not name aarch64)")
  return()
endif()
if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  return() # the build's own machine
endif()
if(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "INSTALL_LAUNCHER_MACHINES names aarch64 in a cross "
                      "build for ${CMAKE_SYSTEM_PROCESSOR}.")
endif()
find_program(AARCH64_CXX aarch64-linux-gnu-g++)
if(NOT AARCH64_CXX)
  message(FATAL_ERROR "INSTALL_LAUNCHER_MACHINES names aarch64, but the "
    "AArch64 cross compiler is missing. Install it (Debian and Ubuntu: "
    "g++-aarch64-linux-gnu), or leave aarch64 out: "
    "-DINSTALL_LAUNCHER_MACHINES=${CMAKE_SYSTEM_PROCESSOR}.")
endif()

set(AARCH64_BUILD ${PROJECT_BINARY_DIR}/aarch64)
set(AARCH64_LAUNCHER ${AARCH64_BUILD}/install.run)
set(AARCH64_DIST_LAUNCHER install.run-${PROJECT_VERSION}-aarch64-linux)
set(AARCH64_RELEASE_LAUNCHER ${AARCH64_BUILD}/dist/${AARCH64_DIST_LAUNCHER})
set(AARCH64_SETUP ${AARCH64_BUILD}/ql_setup)
set(AARCH64_RELEASE_SETUP
    ${AARCH64_BUILD}/dist/ql_setup-${PROJECT_VERSION}-aarch64-linux)
set(AARCH64_TARGETS install.run install.run.release ql_setup ql_setup.release)
set(AARCH64_FILES ${AARCH64_LAUNCHER} ${AARCH64_RELEASE_LAUNCHER}
    ${AARCH64_BUILD}/install.run.release.map ${AARCH64_SETUP}
    ${AARCH64_RELEASE_SETUP} ${AARCH64_BUILD}/ql_setup.release.map)
# The tests also need its calloc fault build.
if(BUILD_TESTING)
  list(APPEND AARCH64_TARGETS install.run.calloc-fault)
  list(APPEND AARCH64_FILES ${AARCH64_BUILD}/tests/install.run.calloc-fault)
endif()
# And the digest module's driver.
if(BUILD_TESTING)
  list(APPEND AARCH64_TARGETS sha256_driver)
  list(APPEND AARCH64_FILES ${AARCH64_BUILD}/tests/sha256_driver)
endif()
# And a dynamically linked program, for the kernel lane.
if(BUILD_TESTING)
  list(APPEND AARCH64_TARGETS dynamic_program)
  list(APPEND AARCH64_FILES ${AARCH64_BUILD}/tests/dynamic_program)
endif()
# The cross build tree is brought up to date at every build; it is
# incremental, so that costs little once built. It is part of every build,
# as the native release file is. It is built as the outer build is: with
# its generator and make program (a build with Ninja needs no make), its
# compiler launcher, and, under make, as a recursive make inside the outer
# one's job slots. The outer build's CXXFLAGS and LDFLAGS are for the build
# machine's compiler, not for the cross compiler.
set(AARCH64_CONFIGURE ${CMAKE_COMMAND} -E env --unset=CXXFLAGS
    --unset=CPPFLAGS --unset=LDFLAGS
    ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${AARCH64_BUILD}
    -G ${CMAKE_GENERATOR} -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    --toolchain ${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}"
    -DBUILD_TESTING=${BUILD_TESTING}
    -DINSTALL_LAUNCHER_WERROR=${INSTALL_LAUNCHER_WERROR})
if(CMAKE_GENERATOR MATCHES "Makefiles")
  # $(MAKE) is the outer make's own: it hands its job slots on to a
  # command that names it.
  set(AARCH64_BUILD_COMMAND "$(MAKE)" -C ${AARCH64_BUILD} ${AARCH64_TARGETS})
else()
  set(AARCH64_BUILD_COMMAND ${CMAKE_COMMAND} --build ${AARCH64_BUILD}
      --target ${AARCH64_TARGETS})
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    list(APPEND AARCH64_BUILD_COMMAND --config $<CONFIG>)
  endif()
endif()
add_custom_target(install.run-aarch64 ALL
  COMMAND ${AARCH64_CONFIGURE}
  COMMAND ${AARCH64_BUILD_COMMAND}
  BYPRODUCTS ${AARCH64_FILES}
  VERBATIM)
