# What the catalogs' writers (catalogs.cmake for the programs,
# autorun_catalogs.cmake for autorun.sh) read of po/. Messages are kept as
# the .po files write them: one quoted C string, its escapes C's. In the
# lists, a semicolon of a message stands as <semicolon>.

# The entries of the .po file at path, one a list element, each beginning
# with a newline.
function(read_entries path result)
  file(READ ${path} text)
  string(REPLACE ";" "<semicolon>" text "\n${text}")
  string(REGEX REPLACE "\n[ \t]*\n" ";\n" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The msgid or msgstr (keyword) of entry as one quoted string, or "" for
# an entry without it, an empty one or the header.
function(message_of entry keyword result)
  set(literal "")
  if(entry MATCHES "\n${keyword} (\"[^\n]*\"(\n\"[^\n]*\")*)")
    string(REPLACE "\"\n\"" "" literal "${CMAKE_MATCH_1}")
    if(literal STREQUAL "\"\"")
      set(literal "")
    endif()
  endif()
  set(${result} "${literal}" PARENT_SCOPE)
endfunction()

# The template's messages whose references start with one of prefixes.
function(template_messages template prefixes result)
  read_entries(${template} entries)
  set(messages)
  foreach(entry IN LISTS entries)
    message_of("${entry}" msgid id)
    if(id STREQUAL "")
      continue()
    endif()
    string(REGEX MATCHALL "\n#: [^\n]*" references "${entry}")
    foreach(prefix IN LISTS prefixes)
      if(references MATCHES "[ ]${prefix}")
        list(APPEND messages "${id}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${result} "${messages}" PARENT_SCOPE)
endfunction()

# The languages po/LINGUAS names, blank or newline apart, # a comment.
function(linguas po_dir result)
  file(STRINGS ${po_dir}/LINGUAS lines REGEX "^[^#]")
  string(REPLACE " " ";" names "${lines}")
  list(REMOVE_ITEM names "")
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

# The translations of po_dir/name.po: ids and texts, the nth text
# translating the nth id; a fuzzy entry is no translation yet.
function(translations po_dir name ids_result texts_result)
  read_entries(${po_dir}/${name}.po entries)
  set(ids)
  set(texts)
  foreach(entry IN LISTS entries)
    message_of("${entry}" msgid id)
    message_of("${entry}" msgstr text)
    if(id STREQUAL "" OR text STREQUAL "" OR
       entry MATCHES "\n#,[^\n]*fuzzy")
      continue()
    endif()
    list(APPEND ids "${id}")
    list(APPEND texts "${text}")
  endforeach()
  set(${ids_result} "${ids}" PARENT_SCOPE)
  set(${texts_result} "${texts}" PARENT_SCOPE)
endfunction()

# Writes text to path only where it changes, so that an unchanged catalog
# rebuilds nothing.
function(write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()
