# What the install tests share: every relative link of the installed
# documents must lead to a file or directory the install holds.

# Sets variable to a line for each relative link in a Markdown file under
# root (<name>.md, or <name>.md.gz as a distribution compresses it) whose
# target root does not hold; gzip reads the compressed ones.
function(broken_installed_links variable root)
  file(GLOB_RECURSE documents ${root}/*.md ${root}/*.md.gz)
  set(broken)
  foreach(document IN LISTS documents)
    if(document MATCHES "[.]gz$")
      execute_process(COMMAND gzip -dc ${document} OUTPUT_VARIABLE text
        COMMAND_ERROR_IS_FATAL ANY)
    else()
      file(READ ${document} text)
    endif()
    get_filename_component(directory ${document} DIRECTORY)
    # A bracket would make a list element of each match hold the next.
    string(REPLACE "](" " link-target(" text "${text}")
    string(REGEX MATCHALL " link-target\\([^)# \n]+[)#]" targets "${text}")
    foreach(target IN LISTS targets)
      string(REGEX REPLACE "^ link-target\\((.*).$" "\\1" target "${target}")
      if(NOT target MATCHES "^[a-z]+:" AND NOT EXISTS ${directory}/${target})
        file(RELATIVE_PATH name ${root} ${document})
        list(APPEND broken "${name}: ${target}")
      endif()
    endforeach()
  endforeach()
  set(${variable} "${broken}" PARENT_SCOPE)
endfunction()
