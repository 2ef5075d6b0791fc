# cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -DXGETTEXT=<xgettext>
#       -DTEMPLATE=<file.pot> -P template.cmake
# Writes the translators' template from the sources: every text a person
# reads in the launcher's window and the setup program, marked N_(...)
# in the C++ sources, and the words of autorun.sh, marked words_for '...'
# in the script the media tool writes. The script is taken out of the tool
# first, so that each message names its line in autorun.sh.
foreach(variable SOURCE_DIR WORK_DIR XGETTEXT TEMPLATE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "template.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ ${SOURCE_DIR}/tools/install-launcher-media tool)
string(REGEX MATCH "<<'AUTORUN'\n(.*)\nAUTORUN\n" autorun "${tool}")
if(autorun STREQUAL "")
  message(FATAL_ERROR "tools/install-launcher-media holds no autorun.sh")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/autorun.sh "${CMAKE_MATCH_1}\n")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
list(SORT sources)
# Each message names the files that hold it, not their lines, so that the
# template changes only where a message does.
set(common --from-code=UTF-8 --add-comments=TRANSLATORS: --add-location=file
  --package-name=install-launcher --msgid-bugs-address=
  --copyright-holder=)
execute_process(
  COMMAND ${XGETTEXT} ${common} --language=C++ --keyword=N_
    --output=${WORK_DIR}/sources.pot ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed on the sources: ${said}")
endif()
execute_process(
  COMMAND ${XGETTEXT} ${common} --language=Shell --keyword=words_for:1
    --join-existing --output=${WORK_DIR}/sources.pot autorun.sh
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed on autorun.sh: ${said}")
endif()
# The creation date would change the template at every run: it is left
# out, so that the template changes only where a message does.
file(READ ${WORK_DIR}/sources.pot text)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" text "${text}")
file(WRITE ${TEMPLATE} "${text}")
