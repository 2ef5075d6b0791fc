# dist: the release files in build/dist/. The release launcher and the
# kit's ql_setup of each machine of INSTALL_LAUNCHER_MACHINES, their licence
# and NOTICE, and SHA256SUMS with bare names, as
# `sha256sum -c` checks them; with a signing key given, also
# SHA256SUMS.asc, a detached OpenPGP signature of SHA256SUMS. Every file
# with the same mode from any build (dist-modes.cmake).
set(RELEASE_SIGNING_KEY "$ENV{RELEASE_SIGNING_KEY}" CACHE STRING
    "OpenPGP key id that signs SHA256SUMS in dist (none: unsigned)")
# The build's own machine's files are made in dist; the others' are copied.
set(DIST_FILES)
set(DIST_PROGRAMS)
set(DIST_INPUTS)
set(DIST_COPIES)
foreach(machine IN LISTS KIT_MACHINES)
  foreach(file ${KIT_FILE_${machine}} ${KIT_SETUP_FILE_${machine}})
    get_filename_component(name ${file} NAME)
    list(APPEND DIST_FILES ${name})
    list(APPEND DIST_PROGRAMS ${name})
    list(APPEND DIST_INPUTS ${file})
    if(NOT file STREQUAL "${DIST_DIR}/${name}")
      list(APPEND DIST_COPIES COMMAND ${CMAKE_COMMAND} -E copy ${file} ${DIST_DIR}/)
    endif()
  endforeach()
endforeach()
foreach(license IN LISTS LICENSE_FILES)
  get_filename_component(license_name ${license} NAME)
  list(APPEND DIST_FILES ${license_name})
endforeach()
set(DIST_SIGNING)
set(DIST_OUTPUTS ${DIST_DIR}/SHA256SUMS)
if(RELEASE_SIGNING_KEY)
  install_launcher_signing(DIST_SIGNING RELEASE_SIGNING_KEY
    ${RELEASE_SIGNING_KEY} ${DIST_DIR}/SHA256SUMS)
  list(APPEND DIST_OUTPUTS ${DIST_DIR}/SHA256SUMS.asc)
endif()
list(JOIN DIST_FILES "|" DIST_NAMES)
list(JOIN DIST_PROGRAMS "|" DIST_PROGRAM_NAMES)
add_custom_command(
  OUTPUT ${DIST_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${LICENSE_FILES} ${DIST_DIR}/
  ${DIST_COPIES}
  COMMAND ${CMAKE_COMMAND} -DDIR=${DIST_DIR} -DFILES=${DIST_NAMES}
          -P ${PROJECT_SOURCE_DIR}/cmake/kit/sha256sums.cmake
  ${DIST_SIGNING}
  COMMAND ${CMAKE_COMMAND} -DDIR=${DIST_DIR} -DPROGRAMS=${DIST_PROGRAM_NAMES}
          -P ${PROJECT_SOURCE_DIR}/cmake/dist-modes.cmake
  DEPENDS install.run.release ql_setup.release ${DIST_INPUTS} ${LICENSE_FILES}
          ${PROJECT_SOURCE_DIR}/cmake/kit/sha256sums.cmake
          ${PROJECT_SOURCE_DIR}/cmake/kit/sign-sums.cmake
          ${PROJECT_SOURCE_DIR}/cmake/dist-modes.cmake
  VERBATIM)
add_custom_target(dist DEPENDS ${DIST_OUTPUTS})
foreach(machine IN LISTS KIT_MACHINES)
  add_dependencies(dist ${KIT_TARGET_${machine}})
endforeach()
