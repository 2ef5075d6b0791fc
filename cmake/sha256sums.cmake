# Usage: cmake -DDIR=<dir> -DFILES=<name|...> -P sha256sums.cmake
#
# Writes DIR/SHA256SUMS with one "<digest>  <name>" line per file, names
# bare, in the form `sha256sum -c SHA256SUMS` checks from inside DIR.
string(REPLACE "|" ";" FILES "${FILES}")
set(lines "")
foreach(name IN LISTS FILES)
  file(SHA256 ${DIR}/${name} digest)
  string(APPEND lines "${digest}  ${name}\n")
endforeach()
file(WRITE ${DIR}/SHA256SUMS "${lines}")
