# Usage: cmake -DBUILD=<build dir> -DWORK=<dir> -DRELEASE=<release file>
#              [-DAARCH64_RELEASE=<release file>] -P install_layout.cmake
#
# Installs into a scratch prefix and checks the kit: the launcher under
# libexec in a directory named for its machine, byte for byte the release
# file, and starting, and the AArch64 one beside it where built; the media
# tool on the PATH answering --help, with its manual page; the CMake
# package where every project looks; the documents and the licences under
# one package directory.
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(launcher ${WORK}/libexec/install-launcher/x86_64-linux/install.run)
# Started there, it looks for a bundle beside it and reports the failed exec.
execute_process(COMMAND ${launcher} RESULT_VARIABLE status
                ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^Calling ${WORK}/libexec/")
  message(FATAL_ERROR "${launcher} did not start: ${status} ${err}")
endif()
file(SHA256 ${launcher} installed)
file(SHA256 ${RELEASE} release)
if(NOT installed STREQUAL release)
  message(FATAL_ERROR "${launcher} is not the release file ${RELEASE}")
endif()
if(AARCH64_RELEASE)
  file(SHA256 ${WORK}/libexec/install-launcher/aarch64-linux/install.run installed)
  file(SHA256 ${AARCH64_RELEASE} release)
  if(NOT installed STREQUAL release)
    message(FATAL_ERROR "the AArch64 launcher is not installed as ${AARCH64_RELEASE}")
  endif()
endif()
execute_process(COMMAND ${WORK}/bin/install-launcher-media --help
  OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
if(NOT help MATCHES "^usage: install-launcher-media ")
  message(FATAL_ERROR "the media tool's help:\n${help}")
endif()
foreach(file
    share/cmake/InstallLauncher/InstallLauncherConfig.cmake
    share/cmake/InstallLauncher/InstallLauncherConfigVersion.cmake
    share/cmake/InstallLauncher/BundleMedia.cmake
    share/cmake/InstallLauncher/assemble-bundle.sh
    share/cmake/InstallLauncher/sha256sums.cmake
    share/man/man1/install-launcher-media.1
    share/doc/install-launcher/README.md share/doc/install-launcher/NEWS
    share/doc/install-launcher/LICENSE share/doc/install-launcher/NOTICE
    share/install-launcher/LICENSE share/install-launcher/NOTICE
    share/doc/install-launcher/docs/kit.md
    share/doc/install-launcher/docs/setup-program.md
    share/doc/install-launcher/docs/desktop.md
    share/doc/install-launcher/demo/ql_setup)
  if(NOT EXISTS ${WORK}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
# The kit's script is installed as a script.
execute_process(
  COMMAND test -x ${WORK}/share/cmake/InstallLauncher/assemble-bundle.sh
  RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "assemble-bundle.sh is installed without its execute bit")
endif()
file(REMOVE_RECURSE ${WORK})
