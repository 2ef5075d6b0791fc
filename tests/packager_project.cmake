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
# keep the links, give every user the modes they need and hand over to
# the product's setup program; the kit's variables must be plain paths.
# Added by add_subdirectory(), the kit is installed only when asked for.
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
      media/frob-1.0-x86_64.tar.gz)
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

file(STRINGS ${WORK}/build/kit.txt kit_lines)
list(GET kit_lines 0 version)
list(GET kit_lines 2 executable)
list(GET kit_lines 3 licences)
if(NOT version STREQUAL VERSION OR NOT EXISTS "${executable}"
   OR NOT licences MATCHES "NOTICE")
  message(FATAL_ERROR "the kit's variables: ${kit_lines}")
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
  COMMAND stat -c "%n %a %h %F" install.run .Setup/ql_setup
          install.run-licenses/NOTICE payload/frob payload/frob-again
          payload/sub/readme.txt payload/readme
  WORKING_DIRECTORY ${bundle} OUTPUT_VARIABLE modes
  COMMAND_ERROR_IS_FATAL ANY)
set(expected "install.run 755 1 regular file
.Setup/ql_setup 755 1 regular file
install.run-licenses/NOTICE 644 1 regular file
payload/frob 755 2 regular file
payload/frob-again 755 2 regular file
payload/sub/readme.txt 644 1 regular file
payload/readme 777 1 symbolic link
")
if(NOT modes STREQUAL expected)
  message(FATAL_ERROR "the bundle's files:\n${modes}expected:\n${expected}")
endif()
execute_process(
  COMMAND ./install.run WORKING_DIRECTORY ${bundle}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(entry ${bundle}/.Setup/Ostrel_Quenlow_Setup.desktop)
if(NOT status EQUAL 0
   OR NOT err STREQUAL "Calling ${bundle}/.Setup/ql_setup ${entry}\n"
   OR NOT out STREQUAL "frob setup from ${bundle}, entry ${entry}\n")
  message(FATAL_ERROR "the packager's medium did not hand over: ${status}\n"
                      "${err}${out}")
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
file(REMOVE_RECURSE ${WORK})
