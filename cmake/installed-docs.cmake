# The README and the pages as installed: copies whose relative links lead
# to where the install puts each target, so that they hold in the
# installed tree and after a distribution compresses its documentation
# directory. That compression (Debian's dh_compress, for one) renames every
# larger file there to <name>.gz, which breaks every link to it and leaves
# a script unrunnable; so the pages and their pictures lie beside the kit,
# in PAGES_INSTALL_DIR, which no distribution compresses, and the demo's
# setup program and desktop entry, which are there to be copied, in the
# documentation directory's examples/, which Debian's policy keeps
# uncompressed. A link from a page to the README leads to the directory
# that holds it, under whichever name compression gave it; a link to a
# file the install leaves out (the tests' packaging, say) keeps its text
# alone.

# Where each linked file of the source tree is installed, relative to the
# prefix.
set(PAGES_INSTALL_DIR ${KIT_DATA_INSTALL_DIR}/docs)
set(EXAMPLES_INSTALL_DIR ${DOC_INSTALL_DIR}/examples)
set(PAGE_NAMES kit setup-program design verification benchmark making-media
    hint-lines desktop release-files ready-setup translating)
set(installed_places README.md=${DOC_INSTALL_DIR}
    demo/ql_setup=${EXAMPLES_INSTALL_DIR}/ql_setup
    demo/Ostrel_Quenlow_Setup.desktop=${EXAMPLES_INSTALL_DIR}/Ostrel_Quenlow_Setup.desktop)
foreach(page IN LISTS PAGE_NAMES)
  list(APPEND installed_places docs/${page}.md=${PAGES_INSTALL_DIR}/${page}.md)
endforeach()
foreach(picture IN LISTS SETUP_PICTURE_NAMES)
  list(APPEND installed_places
    docs/images/${picture}.png=${PAGES_INSTALL_DIR}/images/${picture}.png)
endforeach()

# The absolute path of an install destination, which GNUInstallDirs allows
# to be given either way.
function(installed_path variable destination)
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination ${CMAKE_INSTALL_PREFIX}/${destination})
  endif()
  set(${variable} ${destination} PARENT_SCOPE)
endfunction()

# Writes the copy of the source tree's file source (relative to it) that is
# installed as installed (an install destination) to output, every
# relative link rewritten as above.
function(write_installed_document source installed output)
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
    CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  get_filename_component(source_directory /${source} DIRECTORY)
  installed_path(installed ${installed})
  get_filename_component(installed_directory ${installed} DIRECTORY)
  string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)# \n]+(#[^) \n]*)?\\)" links
    "${text}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(.*$" "\\1" words "${link}")
    string(REGEX REPLACE "^\\[[^]]*\\]\\(([^)#]+).*$" "\\1" target "${link}")
    set(anchor)
    if(link MATCHES "(#[^)]*)\\)$")
      set(anchor ${CMAKE_MATCH_1})
    endif()
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    get_filename_component(target_path ${source_directory}/${target} ABSOLUTE
      BASE_DIR /)
    string(REGEX REPLACE "^/" "" target_path "${target_path}")
    set(place)
    foreach(pair IN LISTS installed_places)
      if(pair MATCHES "^${target_path}=(.*)$")
        set(place ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(place)
      installed_path(place ${place})
      file(RELATIVE_PATH relative ${installed_directory} ${place})
      if(relative STREQUAL "")
        set(relative .)
      endif()
      string(REPLACE "${link}" "[${words}](${relative}${anchor})" text
        "${text}")
    else()
      string(REPLACE "${link}" "${words}" text "${text}")
    endif()
  endforeach()
  file(WRITE ${output} "${text}")
endfunction()

# Every document's installed copy, and its install rule.
set(installed_documents ${PROJECT_BINARY_DIR}/CMakeFiles/installed-documents)
write_installed_document(README.md ${DOC_INSTALL_DIR}/README.md
  ${installed_documents}/README.md)
install(FILES ${installed_documents}/README.md ${PROJECT_SOURCE_DIR}/NEWS
  ${LICENSE_FILES} COMPONENT docs DESTINATION ${DOC_INSTALL_DIR})
set(installed_pages)
foreach(page IN LISTS PAGE_NAMES)
  write_installed_document(docs/${page}.md ${PAGES_INSTALL_DIR}/${page}.md
    ${installed_documents}/docs/${page}.md)
  list(APPEND installed_pages ${installed_documents}/docs/${page}.md)
endforeach()
install(FILES ${installed_pages} COMPONENT docs
  DESTINATION ${PAGES_INSTALL_DIR})
# The ready setup program's page shows its windows.
install(FILES ${SETUP_PICTURES} COMPONENT docs
  DESTINATION ${PAGES_INSTALL_DIR}/images)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/demo/ql_setup COMPONENT docs
  DESTINATION ${EXAMPLES_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/demo/Ostrel_Quenlow_Setup.desktop
  COMPONENT docs DESTINATION ${EXAMPLES_INSTALL_DIR})
