# Usage: cmake -DDIR=<dist> -DPROGRAMS=<name|...> -P dist-modes.cmake
#
# Gives every file in DIR the mode a release file ships with, whatever the
# umask of the build and the modes of the checkout it copied from: the
# PROGRAMS 0755, the others 0644.
cmake_policy(VERSION 3.21)
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
file(GLOB files LIST_DIRECTORIES false ${DIR}/*)
foreach(file IN LISTS files)
  get_filename_component(name ${file} NAME)
  if(name IN_LIST PROGRAMS)
    file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
      WORLD_READ)
  endif()
endforeach()
