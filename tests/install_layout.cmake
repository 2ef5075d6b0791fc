# Usage: cmake -DBUILD=<build dir> -DWORK=<dir> -DRELEASE=<release file>
#              [-DAARCH64_RELEASE=<release file>] -P install_layout.cmake
#
# Installs into a scratch prefix and checks the kit: the launcher under
# libexec in a directory named for its machine, byte for byte the release
# file, and starting, and the AArch64 one beside it where built; the media
# tool on the PATH answering --help, with its manual page; the CMake
# package where every project looks; the documents and the licences under
# one package directory. Then installs each component alone, which must
# install exactly its own files (as docs/kit.md lists them), and all four
# together exactly what the whole install holds: no file outside them,
# none in two.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})

set(launchers_files
    libexec/install-launcher/install.run
    libexec/install-launcher/x86_64-linux/install.run)
if(AARCH64_RELEASE)
  list(APPEND launchers_files libexec/install-launcher/aarch64-linux/install.run)
endif()
set(tool_files bin/install-launcher-media
    share/man/man1/install-launcher-media.1)
set(kit_files
    share/cmake/InstallLauncher/InstallLauncherConfig.cmake
    share/cmake/InstallLauncher/InstallLauncherConfigVersion.cmake
    share/cmake/InstallLauncher/BundleMedia.cmake
    share/cmake/InstallLauncher/assemble-bundle.sh
    share/cmake/InstallLauncher/sha256sums.cmake
    share/install-launcher/LICENSE share/install-launcher/NOTICE)
set(docs_files)
foreach(file README.md NEWS LICENSE NOTICE docs/kit.md docs/setup-program.md
    docs/design.md docs/verification.md docs/benchmark.md docs/making-media.md
    docs/hint-lines.md docs/desktop.md docs/release-files.md demo/ql_setup
    demo/Ostrel_Quenlow_Setup.desktop)
  list(APPEND docs_files share/doc/install-launcher/${file})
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
file(SHA256 ${launcher} installed)
file(SHA256 ${RELEASE} release)
if(NOT installed STREQUAL release)
  message(FATAL_ERROR "${launcher} is not the release file ${RELEASE}")
endif()
if(AARCH64_RELEASE)
  file(SHA256 ${prefix}/libexec/install-launcher/aarch64-linux/install.run
       installed)
  file(SHA256 ${AARCH64_RELEASE} release)
  if(NOT installed STREQUAL release)
    message(FATAL_ERROR "the AArch64 launcher is not installed as ${AARCH64_RELEASE}")
  endif()
endif()
execute_process(COMMAND ${prefix}/bin/install-launcher-media --help
  OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
if(NOT help MATCHES "^usage: install-launcher-media ")
  message(FATAL_ERROR "the media tool's help:\n${help}")
endif()
# The kit's script is installed as a script.
execute_process(
  COMMAND test -x ${prefix}/share/cmake/InstallLauncher/assemble-bundle.sh
  RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "assemble-bundle.sh is installed without its execute bit")
endif()
file(REMOVE_RECURSE ${WORK})
