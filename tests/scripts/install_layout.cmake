# Usage: cmake -DBUILD=<build dir> -DWORK=<dir> -DRELEASE=<release file>
#              -DRELEASE_SETUP=<release file>
#              [-DAARCH64_RELEASE=<release file>]
#              [-DAARCH64_RELEASE_SETUP=<release file>] -P install_layout.cmake
#
# Installs into a scratch prefix and checks the kit: the launcher under
# libexec in a directory named for its machine, byte for byte the release
# file, and starting, the kit's ql_setup beside it, byte for byte its
# release file, and the AArch64 ones beside them where built; the media
# tool on the PATH answering --help, with its manual page; the CMake
# package where every project looks; the documents and the licences under
# one package directory, every link of the documents leading to a file
# installed. Then installs each component alone, which must
# install exactly its own files (as docs/kit.md lists them), and all four
# together exactly what the whole install holds: no file outside them,
# none in two.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})

set(launchers_files
    libexec/install-launcher/install.run
    libexec/install-launcher/x86_64-linux/install.run
    libexec/install-launcher/x86_64-linux/ql_setup)
if(AARCH64_RELEASE)
  list(APPEND launchers_files libexec/install-launcher/aarch64-linux/install.run
    libexec/install-launcher/aarch64-linux/ql_setup)
endif()
set(tool_files bin/install-launcher-media
    share/man/man1/install-launcher-media.1)
set(kit_files
    share/cmake/InstallLauncher/InstallLauncherConfig.cmake
    share/cmake/InstallLauncher/InstallLauncherConfigVersion.cmake
    share/cmake/InstallLauncher/BundleMedia.cmake
    share/cmake/InstallLauncher/assemble-bundle.sh
    share/cmake/InstallLauncher/sha256sums.cmake
    share/cmake/InstallLauncher/sign-sums.cmake
    share/install-launcher/LICENSE share/install-launcher/NOTICE)
set(docs_files)
foreach(file README.md NEWS LICENSE NOTICE examples/ql_setup
    examples/Ostrel_Quenlow_Setup.desktop)
  list(APPEND docs_files share/doc/install-launcher/${file})
endforeach()
foreach(file kit.md setup-program.md design.md verification.md benchmark.md
    making-media.md hint-lines.md desktop.md release-files.md ready-setup.md
    translating.md images/setup-licence.png images/setup-question.png
    images/setup-progress.png images/setup-installed.png
    images/setup-damaged.png images/remove-question.png
    images/remove-done.png images/window-de.png images/window-ja.png
    images/setup-for-whom.png
    images/setup-not-authorised.png images/kdialog-cut-short.png
    images/kdialog-link.png images/kdialog-lost-permission.png
    images/autorun-kdialog-lost-permission.png
    images/autorun-kdialog-noexec.png)
  list(APPEND docs_files share/install-launcher/docs/${file})
endforeach()
set(components launchers tool kit docs)

# The files under a prefix, symbolic links among them, sorted.
function(installed_files variable prefix)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${prefix}
       ${prefix}/*)
  list(SORT files)
  set(${variable} "${files}" PARENT_SCOPE)
endfunction()

set(problems "")
set(every_component)
foreach(component IN LISTS components)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component ${component}
            --prefix ${WORK}/${component}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  installed_files(installed ${WORK}/${component})
  set(expected ${${component}_files})
  list(SORT expected)
  if(NOT installed STREQUAL expected)
    list(JOIN installed "\n  " installed_lines)
    list(JOIN expected "\n  " expected_lines)
    string(APPEND problems "component ${component} installs\n  "
      "${installed_lines}\nnot\n  ${expected_lines}\n")
  endif()
  list(APPEND every_component ${installed})
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/all
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
installed_files(installed ${WORK}/all)
list(SORT every_component)
if(NOT installed STREQUAL every_component)
  list(JOIN installed "\n  " installed_lines)
  list(JOIN every_component "\n  " component_lines)
  string(APPEND problems "the whole install holds\n  ${installed_lines}\n"
    "but the components together\n  ${component_lines}\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()

set(prefix ${WORK}/all)
set(launcher ${prefix}/libexec/install-launcher/x86_64-linux/install.run)
# Started there, it looks for a bundle beside it and reports the failed exec.
execute_process(COMMAND ${launcher} RESULT_VARIABLE status
                ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^Calling ${prefix}/libexec/")
  message(FATAL_ERROR "${launcher} did not start: ${status} ${err}")
endif()
# Each installed file is its release file, byte for byte, and executable.
set(installed_as
    x86_64-linux/install.run=${RELEASE} x86_64-linux/ql_setup=${RELEASE_SETUP})
if(AARCH64_RELEASE)
  list(APPEND installed_as aarch64-linux/install.run=${AARCH64_RELEASE}
    aarch64-linux/ql_setup=${AARCH64_RELEASE_SETUP})
endif()
foreach(pair IN LISTS installed_as)
  string(REGEX REPLACE "=.*" "" file "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" release_file "${pair}")
  set(file ${prefix}/libexec/install-launcher/${file})
  file(SHA256 ${file} installed)
  file(SHA256 ${release_file} release)
  execute_process(COMMAND test -x ${file} RESULT_VARIABLE not_executable)
  if(NOT installed STREQUAL release OR not_executable)
    message(FATAL_ERROR "${file} is not the release file ${release_file}, "
                        "executable")
  endif()
endforeach()
execute_process(COMMAND ${prefix}/bin/install-launcher-media --help
  OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
if(NOT help MATCHES "^usage: install-launcher-media ")
  message(FATAL_ERROR "the media tool's help:\n${help}")
endif()
# Every link of the README and the pages leads to a file installed, and
# the model setup program is installed to be run.
include(${CMAKE_CURRENT_LIST_DIR}/installed_links.cmake)
broken_installed_links(broken ${prefix})
if(broken)
  list(JOIN broken "\n  " broken)
  message(FATAL_ERROR "links of the installed documents lead nowhere:\n  "
                      "${broken}")
endif()
execute_process(
  COMMAND test -x ${prefix}/share/doc/install-launcher/examples/ql_setup
  RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "the model ql_setup is installed without its execute bit")
endif()
# The kit's script is installed as a script.
execute_process(
  COMMAND test -x ${prefix}/share/cmake/InstallLauncher/assemble-bundle.sh
  RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "assemble-bundle.sh is installed without its execute bit")
endif()
file(REMOVE_RECURSE ${WORK})
