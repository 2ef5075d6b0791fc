# Usage: cmake -DDIR=<dir> -DFILES=<name|...> [-DSUMS=<name>]
#              -P sha256sums.cmake
#
# Writes DIR/SUMS (default SHA256SUMS) with one "<digest>  <name>" line per
# file, names bare, in the form `sha256sum -c SUMS` checks from inside DIR.
string(REPLACE "|" ";" FILES "${FILES}")
set(lines "")
foreach(name IN LISTS FILES)
  file(SHA256 ${DIR}/${name} digest)
  string(APPEND lines "${digest}  ${name}\n")
endforeach()
if(NOT SUMS)
  set(SUMS SHA256SUMS)
endif()
file(WRITE ${DIR}/${SUMS} "${lines}")
