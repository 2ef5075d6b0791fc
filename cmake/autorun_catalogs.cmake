# cmake -DTEMPLATE=<po/x.pot> -DPO_DIR=<po> -DTOOL=<install-launcher-media>
#       -DOUTPUT=<file> -P autorun_catalogs.cmake
# Writes the media tool with the catalogs of the autorun.sh it writes: the
# template's messages from autorun.sh and their translations in each
# language po/LINGUAS names, as a shell function in place of the tool's
# English-only one, so that every medium's autorun.sh carries them and
# needs nothing beyond the shell.
foreach(variable TEMPLATE PO_DIR TOOL OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "autorun_catalogs.cmake needs -D${variable}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/po_files.cmake)

# A message as the .po file writes it, in single quotes for the shell.
function(shell_quoted literal result)
  string(REGEX REPLACE "^\"(.*)\"$" "\\1" text "${literal}")
  string(REPLACE "\\\\" "<backslash>" text "${text}")
  string(REPLACE "\\\"" "\"" text "${text}")
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "\\t" "\t" text "${text}")
  string(REPLACE "<backslash>" "\\" text "${text}")
  string(REPLACE "'" "'\\''" text "${text}")
  set(${result} "'${text}'" PARENT_SCOPE)
endfunction()

template_messages(${TEMPLATE} "autorun.sh" english)
linguas(${PO_DIR} names)
set(cases "")
foreach(name IN LISTS names)
  translations(${PO_DIR} ${name} ids texts)
  string(APPEND cases "  ${name})\n    case $1 in\n")
  foreach(id IN LISTS english)
    list(FIND ids "${id}" found)
    if(found GREATER_EQUAL 0)
      list(GET texts ${found} text)
      shell_quoted("${id}" quoted_id)
      shell_quoted("${text}" quoted_text)
      string(APPEND cases
        "    ${quoted_id})\n      printf '%s' ${quoted_text}\n      ;;\n")
    endif()
  endforeach()
  string(APPEND cases "    *) return 1 ;;\n    esac\n    ;;\n")
endforeach()
list(JOIN names " " name_list)
set(catalogs "catalog_names='${name_list}'
# Writes $1 in the language chosen; false where its catalog lacks it.
in_catalog() {
  case $language in
${cases}  *) return 1 ;;
  esac
}
")

file(READ ${TOOL} tool)
set(begin_mark "# catalogs begin\n")
string(FIND "${tool}" "${begin_mark}" begin)
string(FIND "${tool}" "# catalogs end\n" end)
if(begin LESS 0 OR end LESS begin)
  message(FATAL_ERROR "${TOOL} has no catalogs to replace")
endif()
string(LENGTH "${begin_mark}" mark_length)
math(EXPR begin "${begin} + ${mark_length}")
string(SUBSTRING "${tool}" 0 ${begin} before)
string(SUBSTRING "${tool}" ${end} -1 after)
string(REPLACE "<semicolon>" ";" catalogs "${catalogs}")
set(written "${before}${catalogs}${after}")
write_if_changed(${OUTPUT} "${written}")
file(CHMOD ${OUTPUT} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
