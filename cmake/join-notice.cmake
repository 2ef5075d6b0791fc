# Usage: cmake -DOUTPUT=<file> -DPARTS=<file|...> -P join-notice.cmake
#
# Writes OUTPUT, NOTICE: the parts one after the other, a blank line
# between two.
string(REPLACE "|" ";" PARTS "${PARTS}")
set(text "")
foreach(part IN LISTS PARTS)
  file(READ ${part} content)
  if(NOT text STREQUAL "")
    string(APPEND text "\n")
  endif()
  string(APPEND text "${content}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
