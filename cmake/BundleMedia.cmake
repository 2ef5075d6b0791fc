# add_bundle_media(<target> BUNDLE <directory>
#                  [OUTPUT_DIRECTORY <directory>] [NAME <name>]
#                  [VOLUME_LABEL <label>] [NO_AUTORUN]
#                  [DEPENDS <target or file>...])
#
# Adds a target that checks the bundle and writes <name>.iso and
# <name>.tar.gz into the output directory (default: media/ in the current
# binary directory) with install-launcher-media (without NAME, the bundle
# directory's name and the launcher's machine); NO_AUTORUN leaves out
# autorun.sh. SOURCE_DATE_EPOCH in the build's environment fixes every date
# in both files. The tool is the one of the package that defined this
# function: the installed one, or this source tree's.
function(add_bundle_media target)
  cmake_parse_arguments(PARSE_ARGV 1 MEDIA "NO_AUTORUN"
    "BUNDLE;OUTPUT_DIRECTORY;NAME;VOLUME_LABEL" "DEPENDS")
  if(NOT MEDIA_BUNDLE)
    message(FATAL_ERROR "add_bundle_media(${target}): BUNDLE is required")
  endif()
  get_property(tool GLOBAL PROPERTY INSTALL_LAUNCHER_MEDIA_TOOL)
  if(NOT MEDIA_OUTPUT_DIRECTORY)
    set(MEDIA_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/media)
  endif()
  set(options -o ${MEDIA_OUTPUT_DIRECTORY})
  if(MEDIA_NAME)
    list(APPEND options -n ${MEDIA_NAME})
  endif()
  if(MEDIA_VOLUME_LABEL)
    list(APPEND options -V ${MEDIA_VOLUME_LABEL})
  endif()
  if(MEDIA_NO_AUTORUN)
    list(APPEND options -A)
  endif()
  add_custom_target(${target}
    COMMAND sh ${tool} ${options} ${MEDIA_BUNDLE}
    DEPENDS ${MEDIA_DEPENDS}
    VERBATIM)
endfunction()
