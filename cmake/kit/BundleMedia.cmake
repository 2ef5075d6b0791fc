# The functions the installation launcher's kit gives a packager's project,
# whether it comes from find_package(InstallLauncher) or add_subdirectory().
#
# add_bundle(<target> DIRECTORY <directory> DESKTOP_ENTRY <file>
#            [SETUP_PROGRAM <file>] [PAYLOAD <directory>...]
#            [MACHINE <machine>] [ALL] [DEPENDS <target or file>...])
#
# Adds a target that lays out a bundle in <directory>, made afresh each
# time: install.run, the launcher for MACHINE (x86_64 or aarch64; default:
# the kit's own machine); .Setup/ql_setup, SETUP_PROGRAM or else the kit's
# own ql_setup for MACHINE, and .Setup/Ostrel_Quenlow_Setup.desktop; each
# PAYLOAD directory's contents as <directory>/<the payload's name>/, with
# symbolic links, hard links and modes kept (a PAYLOAD that is no
# directory stops configuring); and the launcher's licence files in
# install.run-licenses/. Every mode is then made right for every user:
# readable by all, executable by all where its owner may execute it,
# writable by the owner only. Where the desktop entry has X-Setup-Id, the
# bundle also gets .Setup/manifest, the SHA-256 of every file of its
# payload folder (X-Setup-Payload, default payload), as the media tool
# writes it on the media.
#
# add_bundle_media(<target> BUNDLE <directory> [ALL]
#                  [OUTPUT_DIRECTORY <directory>] [NAME <name>]
#                  [MACHINE <machine>] [VOLUME_LABEL <label>] [NO_AUTORUN]
#                  [SIGN_KEY <OpenPGP key id>]
#                  [DEPENDS <target or file>...])
#
# Adds a target that checks the bundle and writes into the output directory
# (default: media/ in the current binary directory) the media
# install-launcher-media makes of it, <name>.iso and <name>.tar.gz, and
# <name>.SHA256SUMS, their checksums as `sha256sum -c` reads them. Without
# NAME, <name> is the bundle directory's name and the machine (as the tool
# names them): MACHINE, or that of an add_bundle() target in DEPENDS, or the
# kit's own. NO_AUTORUN leaves out autorun.sh. With SIGN_KEY, gpg also
# writes <name>.SHA256SUMS.asc, a detached signature of the checksums made
# with that key, as the launcher's own release files are signed; a key gpg
# does not have stops configuring. Sets <target>_OUTPUTS in the caller's
# scope to the files' paths, for install() or an upload.
# SOURCE_DATE_EPOCH in the build's environment fixes every date in the
# media. A bundle from add_bundle() in DEPENDS remakes the media whenever
# it is remade.
#
# The tool and the launchers are the kit's that defined these functions:
# the installed ones, or those of the launcher's source tree.

function(add_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 BUNDLE "ALL"
    "DIRECTORY;SETUP_PROGRAM;DESKTOP_ENTRY;MACHINE" "PAYLOAD;DEPENDS")
  foreach(required DIRECTORY DESKTOP_ENTRY)
    if(NOT BUNDLE_${required})
      message(FATAL_ERROR "add_bundle(${target}): ${required} is required")
    endif()
  endforeach()
  get_property(machines GLOBAL PROPERTY INSTALL_LAUNCHER_MACHINES)
  if(NOT BUNDLE_MACHINE)
    list(GET machines 0 BUNDLE_MACHINE)
  endif()
  if(NOT BUNDLE_MACHINE IN_LIST machines)
    message(FATAL_ERROR "add_bundle(${target}): this kit holds no launcher "
      "for ${BUNDLE_MACHINE}, only for: ${machines}")
  endif()
  get_property(launcher GLOBAL PROPERTY
    INSTALL_LAUNCHER_EXECUTABLE_${BUNDLE_MACHINE})
  get_property(launcher_target GLOBAL PROPERTY
    INSTALL_LAUNCHER_TARGET_${BUNDLE_MACHINE})
  set(setup_target)
  if(NOT BUNDLE_SETUP_PROGRAM)
    get_property(BUNDLE_SETUP_PROGRAM GLOBAL PROPERTY
      INSTALL_LAUNCHER_SETUP_PROGRAM_${BUNDLE_MACHINE})
    get_property(setup_target GLOBAL PROPERTY
      INSTALL_LAUNCHER_SETUP_TARGET_${BUNDLE_MACHINE})
  endif()
  get_property(licences GLOBAL PROPERTY INSTALL_LAUNCHER_LICENSE_FILES)
  get_filename_component(directory ${BUNDLE_DIRECTORY} ABSOLUTE
    BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(arguments ${directory})
  set(inputs)
  foreach(file launcher BUNDLE_SETUP_PROGRAM BUNDLE_DESKTOP_ENTRY)
    get_filename_component(path ${${file}} ABSOLUTE
      BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND arguments ${path})
    list(APPEND inputs ${path})
  endforeach()
  foreach(licence IN LISTS licences)
    list(APPEND arguments -l ${licence})
  endforeach()
  list(APPEND inputs ${licences})
  foreach(payload IN LISTS BUNDLE_PAYLOAD)
    get_filename_component(payload ${payload} ABSOLUTE
      BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    # Found now, not as an archiver's error when the bundle is laid out.
    if(NOT IS_DIRECTORY ${payload})
      message(FATAL_ERROR "add_bundle(${target}): PAYLOAD ${payload} is not "
                          "a directory")
    endif()
    list(APPEND arguments -p ${payload})
    # Its files, so that a changed one remakes the bundle; links are left
    # out, since a dangling one is no file to depend on.
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS
      ${payload}/*)
    foreach(file IN LISTS files)
      if(NOT IS_SYMLINK ${file})
        list(APPEND inputs ${file})
      endif()
    endforeach()
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.bundle)
  add_custom_command(OUTPUT ${stamp}
    COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/assemble-bundle.sh ${arguments}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${inputs} ${launcher_target} ${setup_target} ${BUNDLE_DEPENDS}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/assemble-bundle.sh
    COMMENT "Laying out the bundle ${directory}"
    VERBATIM)
  set(all)
  if(BUNDLE_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${stamp})
  set_target_properties(${target} PROPERTIES
    INSTALL_LAUNCHER_BUNDLE_STAMP ${stamp}
    INSTALL_LAUNCHER_BUNDLE_MACHINE ${BUNDLE_MACHINE})
endfunction()

# Sets variable to the command that signs the checksums file sums with
# the OpenPGP key, into sums.asc, detached and armoured (sign-sums.cmake).
# A missing gpg, or a key gpg does not have, stops configuring now, not at
# the end of a build; setting names what asked for the key.
function(install_launcher_signing variable setting key sums)
  find_program(INSTALL_LAUNCHER_GPG gpg)
  if(NOT INSTALL_LAUNCHER_GPG)
    message(FATAL_ERROR "${setting} needs gpg, which is not installed "
      "(Debian package gnupg)")
  endif()
  execute_process(
    COMMAND ${INSTALL_LAUNCHER_GPG} --batch --list-secret-keys -- ${key}
    RESULT_VARIABLE key_status OUTPUT_QUIET ERROR_QUIET)
  if(NOT key_status EQUAL 0)
    message(FATAL_ERROR "${setting} is ${key}, but gpg has no secret key of "
      "that id (gpg --list-secret-keys shows the keys it has; GNUPGHOME "
      "chooses the keyring).")
  endif()
  set(${variable} COMMAND ${CMAKE_COMMAND} -DGPG=${INSTALL_LAUNCHER_GPG}
      -DKEY=${key} "-DSETTING=${setting}"
      "-DCONFIGURED_GNUPGHOME=$ENV{GNUPGHOME}" -DSUMS=${sums}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign-sums.cmake PARENT_SCOPE)
endfunction()

function(add_bundle_media target)
  cmake_parse_arguments(PARSE_ARGV 1 MEDIA "ALL;NO_AUTORUN"
    "BUNDLE;OUTPUT_DIRECTORY;NAME;MACHINE;VOLUME_LABEL;SIGN_KEY" "DEPENDS")
  if(NOT MEDIA_BUNDLE)
    message(FATAL_ERROR "add_bundle_media(${target}): BUNDLE is required")
  endif()
  get_property(tool GLOBAL PROPERTY INSTALL_LAUNCHER_MEDIA_TOOL)
  get_filename_component(bundle ${MEDIA_BUNDLE} ABSOLUTE
    BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT MEDIA_OUTPUT_DIRECTORY)
    set(MEDIA_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/media)
  endif()
  get_filename_component(out ${MEDIA_OUTPUT_DIRECTORY} ABSOLUTE
    BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  # A bundle target's stamp, so that the media follow the bundle, and its
  # machine.
  set(stamps)
  foreach(dependency IN LISTS MEDIA_DEPENDS)
    if(TARGET ${dependency})
      get_target_property(stamp ${dependency} INSTALL_LAUNCHER_BUNDLE_STAMP)
      if(stamp)
        list(APPEND stamps ${stamp})
        if(NOT MEDIA_MACHINE)
          get_target_property(MEDIA_MACHINE ${dependency}
            INSTALL_LAUNCHER_BUNDLE_MACHINE)
        endif()
      endif()
    endif()
  endforeach()
  if(NOT MEDIA_MACHINE)
    get_property(machines GLOBAL PROPERTY INSTALL_LAUNCHER_MACHINES)
    list(GET machines 0 MEDIA_MACHINE)
  endif()
  set(options -o ${out})
  if(MEDIA_NAME)
    set(name ${MEDIA_NAME})
    list(APPEND options -n ${MEDIA_NAME})
  else()
    get_filename_component(name ${bundle} NAME)
    set(name ${name}-${MEDIA_MACHINE})
  endif()
  if(MEDIA_VOLUME_LABEL)
    list(APPEND options -V ${MEDIA_VOLUME_LABEL})
  endif()
  if(MEDIA_NO_AUTORUN)
    list(APPEND options -A)
  endif()
  set(outputs ${out}/${name}.iso ${out}/${name}.tar.gz
      ${out}/${name}.SHA256SUMS)
  set(signing)
  if(MEDIA_SIGN_KEY)
    install_launcher_signing(signing "add_bundle_media(${target}): SIGN_KEY"
      ${MEDIA_SIGN_KEY} ${out}/${name}.SHA256SUMS)
    list(APPEND outputs ${out}/${name}.SHA256SUMS.asc)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND sh ${tool} ${options} ${bundle}
    COMMAND ${CMAKE_COMMAND} -DDIR=${out} -DFILES=${name}.iso|${name}.tar.gz
            -DSUMS=${name}.SHA256SUMS
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sha256sums.cmake
    ${signing}
    DEPENDS ${stamps} ${MEDIA_DEPENDS} ${tool}
    COMMENT "Making the media ${name}.iso and ${name}.tar.gz"
    VERBATIM)
  set(all)
  if(MEDIA_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${outputs})
  set(${target}_OUTPUTS ${outputs} PARENT_SCOPE)
endfunction()
