# Usage: cmake -DSOURCE=<tree> -DVERSION=<version> -DWORK=<dir>
#              -DMODE=installed|subdirectory -P packager_project.cmake
#
# Builds the packager's project in tests/packager-project from a copy of it
# in WORK, with the kit found as a distribution installs it (a kit built
# for /usr with absolute install directories, installed into a DESTDIR,
# its documentation directory then removed, and nothing else) or with this source
# tree added by add_subdirectory(). Its payload holds a symbolic link, two
# hard links and modes only its owner could use. The build must write both
# media and their checksums, which must hold; the unpacked tarball must
# keep the links, give every user the modes they need, hold the kit's
# ql_setup and a manifest that checks the payload, and install the
# product with it; a bundle with the packager's own setup program must
# hand over to it; the kit's variables and targets must be plain paths.
# Added by add_subdirectory(), the kit is installed only when asked for.
# Rebuilt with a throwaway signing key, it must sign its second set of
# media so that gpg verifies them.
cmake_policy(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/tests/packager-project/ DESTINATION ${WORK}/project)
set(payload ${WORK}/project/payload)
file(MAKE_DIRECTORY ${payload}/sub)
file(WRITE ${payload}/sub/readme.txt "Frob\n")
file(CHMOD ${payload}/sub/readme.txt PERMISSIONS OWNER_READ OWNER_WRITE)
file(WRITE ${payload}/frob "#!/bin/sh\n")
file(CHMOD ${payload}/frob PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(CREATE_LINK ${payload}/frob ${payload}/frob-again)
file(CREATE_LINK sub/readme.txt ${payload}/readme SYMBOLIC)

if(MODE STREQUAL installed)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/kit -DBUILD_TESTING=OFF
            -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBEXECDIR=/usr/libexec
            -DCMAKE_INSTALL_DOCDIR=/usr/share/doc/kit-docs
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/kit
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}/destdir
            ${CMAKE_COMMAND} --install ${WORK}/kit
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  # Distributions compress the documentation directory, and minimal
  # systems leave it out: the kit must not need it.
  if(NOT EXISTS ${WORK}/destdir/usr/share/doc/kit-docs/NOTICE)
    message(FATAL_ERROR "the documentation is not where CMAKE_INSTALL_DOCDIR says")
  endif()
  file(REMOVE_RECURSE ${WORK}/destdir/usr/share/doc)
  set(kit -DCMAKE_PREFIX_PATH=${WORK}/destdir/usr)
else()
  set(kit -DINSTALL_LAUNCHER_SOURCE=${SOURCE})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/build ${kit}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packager's project did not configure:\n${out}${err}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1700000000
          ${CMAKE_COMMAND} --build ${WORK}/build
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packager's build failed:\n${out}${err}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/installed
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(media ${WORK}/installed/media)
foreach(file frob-1.0-x86_64.iso frob-1.0-x86_64.tar.gz
    frob-1.0-x86_64.SHA256SUMS)
  if(NOT EXISTS ${media}/${file})
    message(FATAL_ERROR "media/${file} was not installed")
  endif()
endforeach()
execute_process(
  COMMAND sha256sum -c --strict frob-1.0-x86_64.SHA256SUMS
  WORKING_DIRECTORY ${media} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Added with add_subdirectory(), the launcher's project installs nothing of
# its own, unless the packager asks for it.
if(MODE STREQUAL subdirectory)
  file(GLOB_RECURSE installed RELATIVE ${WORK}/installed ${WORK}/installed/*)
  list(SORT installed)
  set(expected media/frob-1.0-x86_64.SHA256SUMS media/frob-1.0-x86_64.iso
      media/frob-1.0-x86_64.tar.gz signed-media/frob-1.0-x86_64.SHA256SUMS
      signed-media/frob-1.0-x86_64.iso signed-media/frob-1.0-x86_64.tar.gz)
  if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "the packager's install holds ${installed}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DINSTALL_LAUNCHER_INSTALL=ON ${WORK}/build
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/with-kit
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  foreach(file share/cmake/InstallLauncher/InstallLauncherConfig.cmake
      libexec/install-launcher/x86_64-linux/install.run
      bin/install-launcher-media media/frob-1.0-x86_64.iso)
    if(NOT EXISTS ${WORK}/with-kit/${file})
      message(FATAL_ERROR "with INSTALL_LAUNCHER_INSTALL on, ${file} is not "
                          "installed")
    endif()
  endforeach()
endif()
# With an empty signing key, nothing is signed.
file(GLOB unsigned RELATIVE ${WORK}/installed/signed-media
  ${WORK}/installed/signed-media/*)
if(NOT unsigned STREQUAL "frob-1.0-x86_64.SHA256SUMS;frob-1.0-x86_64.iso;frob-1.0-x86_64.tar.gz")
  message(FATAL_ERROR "media with an empty signing key: ${unsigned}")
endif()

file(STRINGS ${WORK}/build/kit.txt kit_lines)
list(GET kit_lines 0 version)
list(GET kit_lines 2 executable)
list(GET kit_lines 3 licences)
list(GET kit_lines 4 setup_program)
list(GET kit_lines 5 x86_64_setup_program)
if(NOT version STREQUAL VERSION OR NOT EXISTS "${executable}"
   OR NOT licences MATCHES "NOTICE")
  message(FATAL_ERROR "the kit's variables: ${kit_lines}")
endif()
# The kit's ql_setup, one file by its variables and by its targets: a
# release file, which carries its note.
file(STRINGS ${WORK}/build/kit-targets.txt setup_targets)
execute_process(COMMAND readelf -p .note.install-launcher ${setup_program}
  OUTPUT_VARIABLE note ERROR_QUIET)
if(NOT setup_program STREQUAL x86_64_setup_program
   OR NOT setup_targets STREQUAL "${setup_program};${setup_program}"
   OR NOT note MATCHES "ql_setup ${VERSION} x86_64-linux")
  message(FATAL_ERROR "the kit's ql_setup: ${kit_lines}; targets "
                      "${setup_targets}; note ${note}")
endif()
foreach(licence IN LISTS licences)
  if(NOT EXISTS "${licence}")
    message(FATAL_ERROR "INSTALL_LAUNCHER_LICENSE_FILES names ${licence}")
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(
  COMMAND tar -xzf ${media}/frob-1.0-x86_64.tar.gz
  WORKING_DIRECTORY ${WORK}/unpacked COMMAND_ERROR_IS_FATAL ANY)
file(REAL_PATH ${WORK}/unpacked/frob-1.0 bundle)
execute_process(
  COMMAND stat -c "%n %a %h %F" install.run .Setup/ql_setup .Setup/manifest
          install.run-licenses/NOTICE payload/frob payload/frob-again
          payload/sub/readme.txt payload/readme
  WORKING_DIRECTORY ${bundle} OUTPUT_VARIABLE modes
  COMMAND_ERROR_IS_FATAL ANY)
set(expected "install.run 755 1 regular file
.Setup/ql_setup 755 1 regular file
.Setup/manifest 644 1 regular file
install.run-licenses/NOTICE 644 1 regular file
payload/frob 755 2 regular file
payload/frob-again 755 2 regular file
payload/sub/readme.txt 644 1 regular file
payload/readme 777 1 symbolic link
")
if(NOT modes STREQUAL expected)
  message(FATAL_ERROR "the bundle's files:\n${modes}expected:\n${expected}")
endif()
# The medium holds the kit's ql_setup and the payload's manifest, as the
# laid-out bundle does.
file(SHA256 ${bundle}/.Setup/ql_setup bundled)
file(SHA256 ${setup_program} kit_setup)
if(NOT bundled STREQUAL kit_setup)
  message(FATAL_ERROR "the medium's ql_setup is not the kit's ${setup_program}")
endif()
foreach(top ${bundle} ${WORK}/build/frob-1.0)
  execute_process(
    COMMAND sha256sum -c --strict .Setup/manifest WORKING_DIRECTORY ${top}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "payload/frob: OK
payload/frob-again: OK
payload/sub/readme.txt: OK
")
    message(FATAL_ERROR "${top}/.Setup/manifest does not check the payload:\n"
                        "${out}${err}")
  endif()
endforeach()
# The bundle with the packager's own setup program hands over to it.
file(REAL_PATH ${WORK}/build/frob-own-1.0 own_bundle)
execute_process(
  COMMAND ./install.run WORKING_DIRECTORY ${own_bundle}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(entry ${own_bundle}/.Setup/Ostrel_Quenlow_Setup.desktop)
if(NOT status EQUAL 0
   OR NOT err STREQUAL "Calling ${own_bundle}/.Setup/ql_setup ${entry}\n"
   OR NOT out STREQUAL "frob setup from ${own_bundle}, entry ${entry}\n")
  message(FATAL_ERROR "the packager's own setup program was not handed "
                      "over to: ${status}\n${err}${out}")
endif()

# With a signing key the media's checksums are signed too, and installed
# with them: a throwaway key in a scratch keyring, with a short path, since
# gpg-agent's socket lives there. A key gpg does not have stops
# configuring.
find_program(GPG gpg)
if(NOT GPG AND DEFINED ENV{CI})
  message(FATAL_ERROR "gpg is not installed (Debian: gnupg)")
endif()
if(GPG)
  execute_process(COMMAND mktemp -d /tmp/gpg-XXXXXX
    OUTPUT_VARIABLE gnupg_home OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{GNUPGHOME} ${gnupg_home})
  # Every failure from here first ends the agent and removes the keyring.
  macro(signing_failed)
    execute_process(COMMAND gpgconf --kill all OUTPUT_QUIET ERROR_QUIET)
    file(REMOVE_RECURSE ${gnupg_home})
    message(FATAL_ERROR ${ARGN})
  endmacro()
  execute_process(
    COMMAND ${GPG} --batch --quiet --passphrase "" --quick-generate-key
            "Frob Packager <packager@example.invalid>" ed25519 sign never
    RESULT_VARIABLE status ERROR_VARIABLE err)
  execute_process(
    COMMAND ${GPG} --batch --with-colons --list-secret-keys
    OUTPUT_VARIABLE keys)
  string(REGEX MATCH "\nfpr:+([0-9A-F]+):" key "${keys}")
  set(key ${CMAKE_MATCH_1})
  if(NOT status EQUAL 0 OR NOT key)
    signing_failed("no throwaway key was made:\n${err}${keys}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/unknown-key ${kit}
            -DFROB_SIGNING_KEY=0000000000000000DEADBEEF00000000DEADBEEF
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
  string(REPLACE "\n" " " err_line "${err}")
  if(status EQUAL 0 OR NOT err_line MATCHES
     "SIGN_KEY +is +0000000000000000DEADBEEF00000000DEADBEEF, +but +gpg +has +no +secret +key +of +that +id")
    signing_failed("a signing key gpg does not have did not stop "
                   "configuring:\n${err}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} ${WORK}/build -DFROB_SIGNING_KEY=${key}
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
  if(status EQUAL 0)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1700000000
              ${CMAKE_COMMAND} --build ${WORK}/build
      OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  endif()
  if(status EQUAL 0)
    execute_process(
      COMMAND ${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/signed
      OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    signing_failed("the packager's signed build failed:\n${out}${err}")
  endif()
  # As a user checks them: the signature, then the sums.
  execute_process(
    COMMAND ${GPG} --batch --verify frob-1.0-x86_64.SHA256SUMS.asc
            frob-1.0-x86_64.SHA256SUMS
    WORKING_DIRECTORY ${WORK}/signed/signed-media
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    signing_failed("the media's signature does not hold:\n${err}")
  endif()
  execute_process(
    COMMAND sha256sum -c --strict frob-1.0-x86_64.SHA256SUMS
    WORKING_DIRECTORY ${WORK}/signed/signed-media
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    signing_failed("the signed media's checksums do not hold:\n${err}")
  endif()
  execute_process(COMMAND gpgconf --kill all OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE_RECURSE ${gnupg_home})
  unset(ENV{GNUPGHOME})
endif()

# A project written for an old CMake gets the kit as it is.
file(READ ${WORK}/project/CMakeLists.txt project_text)
string(REPLACE "cmake_minimum_required(VERSION 3.21)"
  "cmake_minimum_required(VERSION 3.2)" project_text "${project_text}")
file(WRITE ${WORK}/project/CMakeLists.txt "${project_text}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/old-policies ${kit}
  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(status EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/old-policies
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a project with CMake 3.2's policies failed:\n${err}")
endif()

# Without its payload directory the project stops configuring, naming it.
file(RENAME ${payload} ${WORK}/project/moved)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/no-payload ${kit}
  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(status EQUAL 0 OR NOT err MATCHES "PAYLOAD[ \n]+[^ \n]*/payload[ \n]+is[ \n]+not")
  message(FATAL_ERROR "a missing payload did not stop configuring:\n${err}")
endif()
# Last, as it needs the kit's ql_setup at work: the medium installs the
# product, answered by its variable, into a home of the test's own.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QL_SETUP_ANSWER=yes
          XDG_DATA_HOME=${WORK}/home/data XDG_STATE_HOME=${WORK}/home/state
          ./install.run
  WORKING_DIRECTORY ${bundle}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/home/data/org.example.Frob/frob)
  message(FATAL_ERROR "the packager's medium did not install with the kit's "
                      "ql_setup: ${status}\n${err}${out}")
endif()
file(REMOVE_RECURSE ${WORK})
if(NOT GPG)
  message("Skipped the signed media: gpg is not installed (Debian: gnupg)")
endif()
