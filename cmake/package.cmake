# The packagers' kit: the release files of each machine as
# libexec/install-launcher/<machine>-linux/install.run and ql_setup, the
# media tool on
# the PATH with its manual page, the CMake package, and the documents with
# the licences of what the static file contains. A project finds the
# package with find_package(InstallLauncher), or adds this source tree with
# add_subdirectory(); both give it the same targets, variables and
# functions (cmake/kit/).
set(PACKAGE_DIRECTORY install-launcher)

# Each machine's release files, the launcher's and the kit's ql_setup's,
# and the targets that make them, the build's own machine first: exactly
# the machines INSTALL_LAUNCHER_MACHINES names.
set(KIT_MACHINES)
if(CMAKE_SYSTEM_PROCESSOR IN_LIST INSTALL_LAUNCHER_MACHINES)
  list(APPEND KIT_MACHINES ${CMAKE_SYSTEM_PROCESSOR})
  set(KIT_FILE_${CMAKE_SYSTEM_PROCESSOR} ${RELEASE_LAUNCHER_FILE})
  set(KIT_TARGET_${CMAKE_SYSTEM_PROCESSOR} install.run.release)
  set(KIT_SETUP_FILE_${CMAKE_SYSTEM_PROCESSOR} ${RELEASE_SETUP_FILE})
  set(KIT_SETUP_TARGET_${CMAKE_SYSTEM_PROCESSOR} ql_setup.release)
endif()
if(AARCH64_RELEASE_LAUNCHER)
  list(APPEND KIT_MACHINES aarch64)
  set(KIT_FILE_aarch64 ${AARCH64_RELEASE_LAUNCHER})
  set(KIT_TARGET_aarch64 install.run-aarch64)
  set(KIT_SETUP_FILE_aarch64 ${AARCH64_RELEASE_SETUP})
  set(KIT_SETUP_TARGET_aarch64 install.run-aarch64)
endif()

# The release files hold nothing but the launcher's own code: its licence
# and NOTICE, which says so, go with them.
set(LICENSE_FILES ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/licenses/NOTICE)

# The media tool and its manual page name the version too.
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/install-launcher-media tool_version
  REGEX "^tool_version=")
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/install-launcher-media.1 man_version
  REGEX "^\\.TH ")
if(NOT tool_version STREQUAL "tool_version=${PROJECT_VERSION}" OR
   NOT man_version MATCHES "\"install-launcher ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "tools/install-launcher-media or its manual page does "
                      "not name version ${PROJECT_VERSION}.")
endif()

set(LAUNCHER_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/${PACKAGE_DIRECTORY})
set(SETUP_PICTURE_NAMES setup-licence setup-question setup-progress
    setup-installed setup-damaged remove-question remove-done window-de window-ja
    setup-for-whom setup-not-authorised kdialog-cut-short kdialog-link
    kdialog-lost-permission autorun-kdialog-lost-permission
    autorun-kdialog-noexec)
set(SETUP_PICTURES ${SETUP_PICTURE_NAMES})
list(TRANSFORM SETUP_PICTURES PREPEND ${PROJECT_SOURCE_DIR}/docs/images/)
list(TRANSFORM SETUP_PICTURES APPEND .png)
# The kit's own files, which a product's build reads; the documentation
# directory only has copies for people, since distributions compress it
# and minimal systems leave it out. A CMAKE_INSTALL_DOCDIR given is kept.
set(KIT_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/${PACKAGE_DIRECTORY})
if(CMAKE_INSTALL_DOCDIR STREQUAL "${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}")
  set(DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_DIRECTORY})
else()
  set(DOC_INSTALL_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
# Architecture-independent, where find_package looks from any project,
# one with no language too.
set(PACKAGE_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/cmake/InstallLauncher)
# The install rules, for this project's own build; a project that adds
# this one with add_subdirectory() installs only its own files unless it
# asks for the kit too.
option(INSTALL_LAUNCHER_INSTALL
  "Install the launchers, the media tool, the CMake kit and the documents"
  ${PROJECT_IS_TOP_LEVEL})
# Every rule is in one of four components, so that a distribution can split
# the kit: launchers, tool (the media tool and its manual page), kit (the
# CMake package and the files it reads) and docs (docs/kit.md lists each
# one's files).
list(GET KIT_MACHINES 0 first_machine)
if(INSTALL_LAUNCHER_INSTALL)
  foreach(machine IN LISTS KIT_MACHINES)
    install(PROGRAMS ${KIT_FILE_${machine}} COMPONENT launchers
      DESTINATION ${LAUNCHER_INSTALL_DIR}/${machine}-linux RENAME install.run)
    install(PROGRAMS ${KIT_SETUP_FILE_${machine}} COMPONENT launchers
      DESTINATION ${LAUNCHER_INSTALL_DIR}/${machine}-linux RENAME ql_setup)
  endforeach()
  # Where 1.2 and earlier put the one launcher, for the machine they were
  # built on: a link to the build machine's, and none in a kit without it
  # (AArch64 alone, from x86-64), whose one file is for another machine.
  if(CMAKE_SYSTEM_PROCESSOR IN_LIST KIT_MACHINES)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/CMakeFiles/kit)
    file(CREATE_LINK ${CMAKE_SYSTEM_PROCESSOR}-linux/install.run
      ${PROJECT_BINARY_DIR}/CMakeFiles/kit/install.run SYMBOLIC)
    install(FILES ${PROJECT_BINARY_DIR}/CMakeFiles/kit/install.run
      COMPONENT launchers DESTINATION ${LAUNCHER_INSTALL_DIR})
  endif()
  install(PROGRAMS ${MEDIA_TOOL}
    COMPONENT tool DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tools/install-launcher-media.1
    COMPONENT tool DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${LICENSE_FILES} COMPONENT kit
    DESTINATION ${KIT_DATA_INSTALL_DIR})
  include(${PROJECT_SOURCE_DIR}/cmake/installed-docs.cmake)
endif()

# The package's configuration names every path relative to where it is
# installed, so that it holds under any prefix and in a DESTDIR; an
# install directory given as an absolute path is taken relative to the
# prefix too, as GNUInstallDirs allows.
function(kit_relative_path variable directory)
  if(IS_ABSOLUTE "${directory}")
    file(RELATIVE_PATH directory "${CMAKE_INSTALL_PREFIX}" "${directory}")
  endif()
  set(${variable} "${directory}" PARENT_SCOPE)
endfunction()
kit_relative_path(launcher_directory ${LAUNCHER_INSTALL_DIR})
kit_relative_path(kit_data_directory ${KIT_DATA_INSTALL_DIR})
set(PACKAGE_MACHINE_LINES "")
foreach(machine IN LISTS KIT_MACHINES)
  string(TOUPPER ${machine} MACHINE)
  string(APPEND PACKAGE_MACHINE_LINES
    "set(INSTALL_LAUNCHER_EXECUTABLE_${MACHINE} \"\${PACKAGE_PREFIX_DIR}/"
    "${launcher_directory}/${machine}-linux/install.run\")\n"
    "set(INSTALL_LAUNCHER_SETUP_PROGRAM_${MACHINE} \"\${PACKAGE_PREFIX_DIR}/"
    "${launcher_directory}/${machine}-linux/ql_setup\")\n")
endforeach()
set(PACKAGE_LICENSE_FILES "")
foreach(licence IN LISTS LICENSE_FILES)
  get_filename_component(name ${licence} NAME)
  string(APPEND PACKAGE_LICENSE_FILES
    " \"\${PACKAGE_PREFIX_DIR}/${kit_data_directory}/${name}\"")
endforeach()
include(CMakePackageConfigHelpers)
set(MEDIA_TOOL_INSTALL_PATH ${CMAKE_INSTALL_BINDIR}/install-launcher-media)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/kit/InstallLauncherConfig.cmake.in
  ${PROJECT_BINARY_DIR}/InstallLauncherConfig.cmake
  INSTALL_DESTINATION ${PACKAGE_CONFIG_INSTALL_DIR}
  PATH_VARS MEDIA_TOOL_INSTALL_PATH)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/InstallLauncherConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
if(INSTALL_LAUNCHER_INSTALL)
  install(FILES ${PROJECT_BINARY_DIR}/InstallLauncherConfig.cmake
    ${PROJECT_BINARY_DIR}/InstallLauncherConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/kit/BundleMedia.cmake
    ${PROJECT_SOURCE_DIR}/cmake/kit/sha256sums.cmake
    ${PROJECT_SOURCE_DIR}/cmake/kit/sign-sums.cmake
    COMPONENT kit DESTINATION ${PACKAGE_CONFIG_INSTALL_DIR})
  # A script with a #! line, installed as one: executable.
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/cmake/kit/assemble-bundle.sh
    COMPONENT kit DESTINATION ${PACKAGE_CONFIG_INSTALL_DIR})
endif()

# The same for a project that adds this one with add_subdirectory(), from
# the build tree: plain paths, and targets that make the files.
set(INSTALL_LAUNCHER_VERSION ${PROJECT_VERSION})
set(INSTALL_LAUNCHER_MACHINES ${KIT_MACHINES})
set(INSTALL_LAUNCHER_MEDIA_TOOL ${MEDIA_TOOL})
set(INSTALL_LAUNCHER_LICENSE_FILES ${LICENSE_FILES})
set(INSTALL_LAUNCHER_EXECUTABLE ${KIT_FILE_${first_machine}})
set(INSTALL_LAUNCHER_SETUP_PROGRAM ${KIT_SETUP_FILE_${first_machine}})
set(kit_variables INSTALL_LAUNCHER_VERSION INSTALL_LAUNCHER_MACHINES
    INSTALL_LAUNCHER_MEDIA_TOOL INSTALL_LAUNCHER_LICENSE_FILES
    INSTALL_LAUNCHER_EXECUTABLE INSTALL_LAUNCHER_SETUP_PROGRAM)
foreach(machine IN LISTS KIT_MACHINES)
  string(TOUPPER ${machine} MACHINE)
  set(INSTALL_LAUNCHER_EXECUTABLE_${MACHINE} ${KIT_FILE_${machine}})
  set(INSTALL_LAUNCHER_SETUP_PROGRAM_${MACHINE} ${KIT_SETUP_FILE_${machine}})
  list(APPEND kit_variables INSTALL_LAUNCHER_EXECUTABLE_${MACHINE}
    INSTALL_LAUNCHER_SETUP_PROGRAM_${MACHINE})
  set_property(GLOBAL PROPERTY INSTALL_LAUNCHER_EXECUTABLE_${machine}
    ${KIT_FILE_${machine}})
  set_property(GLOBAL PROPERTY INSTALL_LAUNCHER_TARGET_${machine}
    ${KIT_TARGET_${machine}})
  set_property(GLOBAL PROPERTY INSTALL_LAUNCHER_SETUP_PROGRAM_${machine}
    ${KIT_SETUP_FILE_${machine}})
  set_property(GLOBAL PROPERTY INSTALL_LAUNCHER_SETUP_TARGET_${machine}
    ${KIT_SETUP_TARGET_${machine}})
endforeach()
if(CMAKE_SYSTEM_PROCESSOR IN_LIST KIT_MACHINES)
  add_executable(InstallLauncher::launcher-${CMAKE_SYSTEM_PROCESSOR}
    ALIAS install.run.release)
  add_executable(InstallLauncher::setup-${CMAKE_SYSTEM_PROCESSOR}
    ALIAS ql_setup.release)
endif()
if(AARCH64_RELEASE_LAUNCHER)
  # Made by a build tree of its own: imported files, with the target that
  # makes them as a dependency of whoever uses them.
  add_executable(InstallLauncher::launcher-aarch64 IMPORTED GLOBAL)
  set_target_properties(InstallLauncher::launcher-aarch64 PROPERTIES
    IMPORTED_LOCATION ${AARCH64_RELEASE_LAUNCHER})
  add_executable(InstallLauncher::setup-aarch64 IMPORTED GLOBAL)
  set_target_properties(InstallLauncher::setup-aarch64 PROPERTIES
    IMPORTED_LOCATION ${AARCH64_RELEASE_SETUP})
endif()
if(first_machine STREQUAL CMAKE_SYSTEM_PROCESSOR)
  add_executable(InstallLauncher::launcher ALIAS install.run.release)
  add_executable(InstallLauncher::setup ALIAS ql_setup.release)
else()
  add_executable(InstallLauncher::launcher ALIAS InstallLauncher::launcher-aarch64)
  add_executable(InstallLauncher::setup ALIAS InstallLauncher::setup-aarch64)
endif()
set_property(GLOBAL PROPERTY INSTALL_LAUNCHER_MACHINES ${KIT_MACHINES})
set_property(GLOBAL PROPERTY INSTALL_LAUNCHER_MEDIA_TOOL
  ${INSTALL_LAUNCHER_MEDIA_TOOL})
set_property(GLOBAL PROPERTY INSTALL_LAUNCHER_LICENSE_FILES ${LICENSE_FILES})
include(${PROJECT_SOURCE_DIR}/cmake/kit/BundleMedia.cmake)
if(NOT PROJECT_IS_TOP_LEVEL)
  foreach(variable IN LISTS kit_variables)
    set(${variable} "${${variable}}" PARENT_SCOPE)
  endforeach()
endif()
