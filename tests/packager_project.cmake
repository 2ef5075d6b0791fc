# Usage: cmake -DSOURCE=<tree> -DBUILD=<build dir> -DWORK=<dir>
#              -DMODE=installed|subdirectory -P packager_project.cmake
#
# Builds the packager's project in tests/packager-project from a copy of it
# in WORK: against the kit installed from BUILD into a scratch prefix and
# nothing else, or with this source tree added by add_subdirectory(). Its
# media target must write both media, and the unpacked tarball must hand
# over to the product's setup program.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/tests/packager-project/ DESTINATION ${WORK}/project)
if(MODE STREQUAL installed)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(kit -DCMAKE_PREFIX_PATH=${WORK}/prefix)
else()
  set(kit -DINSTALL_LAUNCHER_SOURCE=${SOURCE})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/build ${kit}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1700000000
          ${CMAKE_COMMAND} --build ${WORK}/build --target frob-media
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packager's media target failed:\n${out}${err}")
endif()
foreach(medium frob-1.0.iso frob-1.0.tar.gz)
  if(NOT EXISTS ${WORK}/build/media/${medium})
    message(FATAL_ERROR "media/${medium} was not written:\n${out}${err}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(
  COMMAND tar -xzf ${WORK}/build/media/frob-1.0.tar.gz
  WORKING_DIRECTORY ${WORK}/unpacked COMMAND_ERROR_IS_FATAL ANY)
file(REAL_PATH ${WORK}/unpacked/frob-1.0 bundle)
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
file(REMOVE_RECURSE ${WORK})
