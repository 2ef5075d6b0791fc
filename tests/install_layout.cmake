# Usage: cmake -DBUILD=<build dir> -DWORK=<dir> -P install_layout.cmake
#
# Installs into a scratch prefix and checks that the launcher lands under
# libexec, unchanged and executable, and the documents under share/doc.
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
  COMMAND_ERROR_IS_FATAL ANY)
set(launcher ${WORK}/libexec/install-launcher/install.run)
# Started there, it looks for a bundle beside it and reports the failed exec.
execute_process(COMMAND ${launcher} RESULT_VARIABLE status
                ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^Calling ${WORK}/libexec/")
  message(FATAL_ERROR "${launcher} did not start: ${status} ${err}")
endif()
file(SHA256 ${launcher} installed)
file(SHA256 ${BUILD}/install.run built)
if(NOT installed STREQUAL built)
  message(FATAL_ERROR "${launcher} is not the built launcher")
endif()
foreach(document README.md LICENSE NEWS)
  if(NOT EXISTS ${WORK}/share/doc/install_launcher/${document})
    message(FATAL_ERROR "share/doc/install_launcher/${document} is missing")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
