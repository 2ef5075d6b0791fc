# add_bundle_media(<target> BUNDLE <directory>
#                  [OUTPUT_DIRECTORY <directory>] [NAME <name>]
#                  [VOLUME_LABEL <label>] [DEPENDS <target or file>...])
#
# Adds a target that checks the bundle and writes <name>.iso and
# <name>.tar.gz into the output directory (default: media/ in the current
# binary directory) with tools/install-launcher-media. Packagers' own projects include
# this file and call it on the bundle they lay out. SOURCE_DATE_EPOCH in the
# build's environment fixes every date in both files.
set(BUNDLE_MEDIA_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/install-launcher-media)

function(add_bundle_media target)
  cmake_parse_arguments(PARSE_ARGV 1 MEDIA ""
    "BUNDLE;OUTPUT_DIRECTORY;NAME;VOLUME_LABEL" "DEPENDS")
  if(NOT MEDIA_BUNDLE)
    message(FATAL_ERROR "add_bundle_media(${target}): BUNDLE is required")
  endif()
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
  add_custom_target(${target}
    COMMAND sh ${BUNDLE_MEDIA_TOOL} ${options} ${MEDIA_BUNDLE}
    DEPENDS ${MEDIA_DEPENDS}
    VERBATIM)
endfunction()
