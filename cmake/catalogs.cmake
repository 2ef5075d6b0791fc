# cmake -DTEMPLATE=<po/x.pot> -DPO_DIR=<po> -DSOURCES=<prefix,...>
#       -DOUTPUT=<file.cpp> -P catalogs.cmake
# Writes one program's catalogs as C++ tables (language/language.h): the
# messages of the template that the program's sources hold (those whose
# references start with one of SOURCES, comma apart), and their translations in each
# language po/LINGUAS names. So the program reads no file at run time, and
# the build needs none of gettext's tools. The texts are copied as the .po
# files write them, whose escapes are C++'s. Each translation is an array
# of its own, so that the link puts the catalogs, linked last, after
# everything else.
foreach(variable TEMPLATE PO_DIR SOURCES OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "catalogs.cmake needs -D${variable}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/po_files.cmake)

string(REPLACE "," ";" prefixes "${SOURCES}")
template_messages(${TEMPLATE} "${prefixes}" english)
list(LENGTH english message_count)
linguas(${PO_DIR} names)
set(tables "")
set(catalog_list "")
set(catalog_count 0)
foreach(name IN LISTS names)
  translations(${PO_DIR} ${name} ids texts)
  set(pointers "")
  set(index 0)
  foreach(id IN LISTS english)
    list(FIND ids "${id}" found)
    if(found LESS 0)
      string(APPEND pointers "    nullptr,\n")
    else()
      list(GET texts ${found} text)
      string(APPEND tables "const char ${name}_${index}[] = ${text};\n")
      string(APPEND pointers "    ${name}_${index},\n")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND tables
    "const char *const ${name}_texts[] = {\n${pointers}};\n")
  string(APPEND catalog_list "    {\"${name}\", ${name}_texts},\n")
  math(EXPR catalog_count "${catalog_count} + 1")
endforeach()

set(english_list "")
foreach(id IN LISTS english)
  string(APPEND english_list "    ${id},\n")
endforeach()
if(catalog_count EQUAL 0)
  set(catalogs_table "const Catalog *const catalogs = nullptr;\n")
else()
  set(catalogs_table "const Catalog catalogs[] = {\n${catalog_list}};\n")
endif()
if(message_count EQUAL 0)
  set(english_table "const char *const *const english = nullptr;\n")
else()
  set(english_table "const char *const english[] = {\n${english_list}};\n")
endif()
get_filename_component(tree ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(source "// Written by cmake/catalogs.cmake from po/.
#include \"${tree}/src/language/language.h\"

namespace language {
namespace {

${english_table}
${tables}
${catalogs_table}
} // namespace

const Catalogs program_catalogs = {english, ${message_count}, catalogs,
                                   ${catalog_count}};

} // namespace language
")
string(REPLACE "<semicolon>" ";" source "${source}")
write_if_changed(${OUTPUT} "${source}")
